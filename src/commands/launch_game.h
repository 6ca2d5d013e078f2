// The launch of one game: configuration, version check, quick-play target, installation, mod
// set, arguments, the Java process and its supervisor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "app/error.h"
#include "auth/session.h"
#include "commands/context.h"
#include "game/launch/launch_request.h"
#include "game/launch/supervisor.h"
#include "game/manifest/manifest.h"

namespace tavrin {

// Major, minor and patch of a version text, before any '-' or '+'; a missing piece or one
// that is not a plain 64-bit number counts as 0. Never fails.
std::array<std::uint64_t, 3> parse_version_triple(std::string_view text);

// The server quick play joins: the requested one, the configuration's, or a mode's host
// (NoQuickPlay for an unknown mode or one without host).
Outcome<std::string> quick_play_target(const Manifest& manifest, const LaunchTarget& target);

// The request's ids, or the catalogue's default, visible and available mods.
std::set<std::string> enabled_catalogue_set(const Manifest& manifest, const LaunchRequest& request);

// The supervisor's reports into the launcher's states: the game's quick-play server among the
// recent servers, the presence back to the launcher at the exit.
SupervisorServices supervisor_services(Console& console, EventSink& events, AppState& state,
                                       Presence& presence);

// Returns once the game runs under its supervisor, a console session has begun and the
// running flag is set. Needs the context's console, state and event sink. `started` runs once
// the supervisor reads the game's output; the presence change of the exit waits for it, and
// what it throws fails nothing of the launch.
Outcome<void> launch_game(const LaunchRequest& request, const Session& session, AppContext& ctx,
                          const std::function<void()>& started = {});

}  // namespace tavrin
