/*
 * Turns a batch's counts into the JSON text of a page event: callbacks made here tag each
 * done/total pair with a phase and pass it to the caller's sink.
 */
#include "game/download/install_progress.h"

#include <nlohmann/json.hpp>

namespace tavrin {
namespace {

ProgressFn phase_progress(const char* phase, ProgressSink sink) {
  // Only the pointer of `phase` is captured, so the text must outlive the callback; the string
  // literals passed below do. An empty sink makes the callback a no-op.
  return [phase, sink = std::move(sink)](std::uint64_t done, std::uint64_t total) {
    if (sink) sink(InstallProgress{phase, done, total});
  };
}

}  // namespace

std::string install_progress_json(const InstallProgress& progress) {
  nlohmann::ordered_json j;
  j["phase"] = progress.phase;
  j["done"] = progress.done;
  j["total"] = progress.total;
  // With `replace`, invalid UTF-8 in the phase becomes U+FFFD instead of making dump() throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void emit_install_progress(EventSink& events, const InstallProgress& progress) {
  try {
    events.emit("install-progress", install_progress_json(progress));
  } catch (...) {
    // Progress is best effort: a failed emission never stops an installation.
  }
}

ProgressFn java_progress(ProgressSink sink) { return phase_progress("java", std::move(sink)); }
ProgressFn libraries_progress(ProgressSink sink) {
  return phase_progress("libraries", std::move(sink));
}
ProgressFn assets_progress(ProgressSink sink) { return phase_progress("assets", std::move(sink)); }
ProgressFn mods_progress(ProgressSink sink) { return phase_progress("mods", std::move(sink)); }

}  // namespace tavrin
