// The commands `check_update` and `install_update`.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/app.h"
#include "support/result.h"
#include "update/pending_update.h"
#include "update/updater.h"

namespace tavrin::update {

struct InstallServices {
  EventSink& events;                   // receives "update-progress"
  std::function<bool()> game_running;  // the console's running flag
  // Ends this launcher and starts the installed one; returns only when that failed, with the
  // reason.
  std::function<std::optional<std::string>()> restart;
};

// Reply: {"version": "..."} or null, as JSON. Error: the rejection text, already written to
// standard error as an "[update] " line.
Result<std::string, std::string> check_update(const UpdaterConfig& config, PendingUpdate& pending);

// Downloads, checks and installs the pending update, then restarts. Returns only when it
// fails, a failed restart included (or when `restart` returns nothing, as a test's does).
Result<void, std::string> install_update(const UpdaterConfig& config, PendingUpdate& pending,
                                         InstallServices& services);

// The payload of "update-progress": {"done":N,"total":N|null}.
std::string progress_payload(std::uint64_t done, std::optional<std::uint64_t> total);

}  // namespace tavrin::update
