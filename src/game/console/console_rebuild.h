// Refills the console at start from the tail of the previous run's game-output.log.
#pragma once

#include <cstdint>
#include <filesystem>

#include "game/console/console.h"

namespace tavrin {

inline constexpr std::uint64_t kConsoleLogTail = 4194304;  // bytes read at most

// Feeds the last 4 MiB of the log, line by line, through the standard-output parser and
// pushes every entry. A missing or unreadable log leaves the console as it is.
void rebuild_console(Console& console, const std::filesystem::path& game_log);

}  // namespace tavrin
