// Reading and writing launcher.json.
#pragma once

#include <filesystem>

#include "store/stored.h"
#include "support/io_error.h"
#include "support/result.h"

namespace tavrin {

using SaveOutcome = Result<void, IoError>;

// Never fails: a missing file gives the defaults silently. A file that exists but cannot be
// read or parsed also gives the defaults, after being moved aside to "<path>.bak" (replacing an
// older one) with one "[store] " line on standard error, so that the next save loses nothing.
Stored load_store(const std::filesystem::path& path);

// Writes the whole record: parent folders created, then a temporary "json.tmp" file beside the
// target, flushed to disk, renamed over the target. Returns the failing step's error.
SaveOutcome save_store(const Stored& stored, const std::filesystem::path& path);

}  // namespace tavrin
