// The managed state `PendingUpdate`: the answer of the last successful check.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "update/feed.h"

namespace tavrin {

class PendingUpdate {
 public:
  // Held only to copy or replace, never across network work.
  std::optional<update::Update> copy() const {
    std::lock_guard lock(mutex_);
    return update_;
  }
  void replace(std::optional<update::Update> update) {
    std::lock_guard lock(mutex_);
    update_ = std::move(update);
  }

  // One installation at a time: false when another one is already under way.
  bool begin_install() { return !installing_.exchange(true); }
  void end_install() { installing_.store(false); }

 private:
  mutable std::mutex mutex_;
  std::optional<update::Update> update_;
  std::atomic<bool> installing_{false};
};

}  // namespace tavrin
