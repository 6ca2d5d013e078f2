// The "install-progress" event: how far the preparation of a launch has come, phase by phase.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/app.h"
#include "game/download/download.h"

namespace tavrin {

struct InstallProgress {
  std::string phase;  // "java", "libraries", "assets" or "mods"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const InstallProgress&) const = default;
};

using ProgressSink = std::function<void(const InstallProgress&)>;

// {"phase":"assets","done":12,"total":3403}
std::string install_progress_json(const InstallProgress& progress);

// Emits the progress as the event "install-progress" to the page.
void emit_install_progress(EventSink& events, const InstallProgress& progress);

// Batch progress callbacks that report to `sink` under their phase.
ProgressFn java_progress(ProgressSink sink);
ProgressFn libraries_progress(ProgressSink sink);
ProgressFn assets_progress(ProgressSink sink);
ProgressFn mods_progress(ProgressSink sink);

}  // namespace tavrin
