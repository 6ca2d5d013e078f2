// One batch of downloads on a few threads, each with its own curl multi handle.
#pragma once

#include <vector>

#include "app/error.h"
#include "game/download/download.h"
#include "support/http.h"

namespace tavrin {

// The batch of download_all (see there).
Outcome<void> run_batch(const Downloader& downloader, std::vector<Download>& jobs,
                        const ProgressFn& progress);

}  // namespace tavrin
