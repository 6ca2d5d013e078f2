// Servers recently joined, fed from the game's quick-play log.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "store/app_state.h"
#include "store/stored.h"

namespace tavrin {

// quick-play.json is the game's: only a regular file of at most this size is read, and a FIFO
// standing in its place is not waited on.
inline constexpr std::size_t kQuickPlayFileBytes = 64 << 10;

// The first entry of quick-play.json when it is a multiplayer one. Every entry must be valid
// for the file to count; any problem gives none, silently.
std::optional<RecentServer> read_quick_play(const std::filesystem::path& path);

// Puts the server first (newest first, one entry per address, at most 16). False when it was
// already first under the same name, and nothing changed.
bool remember_server(Stored& stored, RecentServer server);

// remember_server under the state lock, saving when the list changed. A failed save is one
// line on standard error; the list stays changed in memory.
void record_recent_server(AppState& state, RecentServer server);

}  // namespace tavrin
