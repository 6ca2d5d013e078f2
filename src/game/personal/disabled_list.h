// launcher.json's list of switched-off personal mods as the updates edit it. Each edit leaves a
// name listed at most once, whatever updates a crash cut short before it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/io_error.h"
#include "support/result.h"

namespace tavrin {

using ListSave = Result<void, IoError>;

// The list as the layer above keeps it.
class DisabledModList {
 public:
  virtual ~DisabledModList() = default;
  // Runs `edit` on the list under the store's lock, then saves unless it answered false. The
  // save's outcome; the edit stays in memory even when the save fails.
  virtual ListSave change(const std::function<bool(std::vector<std::string>&)>& edit) = 0;
  // A copy of the list.
  virtual std::vector<std::string> snapshot() = 0;
};

// Lists `to` right after the first `from`, in advance of an update that keeps a switched-off
// mod off, unless `to` is listed already. Whether it was added.
bool list_after(std::vector<std::string>& list, const std::string& from, const std::string& to);

// Takes out what list_after added: a `to` right after a `from`. Whether anything went.
bool unlist_after(std::vector<std::string>& list, const std::string& from, const std::string& to);

// Takes out a `to` that list_after added once `from` is no longer listed (the mod was switched
// on or removed while its update ran). Whether it went.
bool unlist_orphaned(std::vector<std::string>& list, const std::string& from,
                     const std::string& to);

// The update from `from` to `to` is done: when `from` is listed, `to` stands once, in the place
// of the first of the two names, and neither name anywhere else. Whether the list changed.
bool rename_listed(std::vector<std::string>& list, const std::string& from, const std::string& to);

}  // namespace tavrin
