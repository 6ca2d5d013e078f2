// The commands `check_update` and `install_update`.
#pragma once

#include <functional>
#include <string>

#include "app/app.h"
#include "support/result.h"
#include "update/pending_update.h"
#include "update/updater.h"

namespace tavrin::update {

struct InstallServices {
  EventSink& events;                   // receives "update-progress"
  std::function<bool()> game_running;  // the console's running flag
  std::function<void()> restart;       // ends this launcher and starts the installed one
};

// Reply: {"version": "..."} or null, as JSON. Error: the rejection text, already written to
// standard error as an "[update] " line.
Result<std::string, std::string> check_update(const UpdaterConfig& config, PendingUpdate& pending);

// Downloads, checks and installs the pending update, then restarts. Returns only when it
// fails (or when `restart` returns, as a test's does).
Result<void, std::string> install_update(const UpdaterConfig& config, PendingUpdate& pending,
                                         InstallServices& services);

// The payload of "update-progress": {"done":N,"total":N|null}.
std::string progress_payload(std::uint64_t done, std::optional<std::uint64_t> total);

}  // namespace tavrin::update
