// Watches one running game until it has exited: drains its output through the pump, imports
// the game's quick-play.json every 5 s, and reports the exit (console line, running flag,
// "game-exited", the presence back to the launcher).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "app/app.h"
#include "game/console/console.h"
#include "game/console/output_pump.h"
#include "presence/presence.h"
#include "store/app_state.h"
#include "support/process.h"

namespace tavrin {

inline constexpr std::chrono::seconds kQuickPlayImportPeriod{5};
// How long output is still read after the exit, for a child of the game holding the pipes.
inline constexpr std::chrono::seconds kExitDrainTime{3};

// What the launch hands over; moved into the supervisor.
struct SupervisedGame {
  ChildProcess child;
  UniqueFd stdout_pipe;
  UniqueFd stderr_pipe;
  GameLog log;
  std::string access_token;  // for masking only
  std::filesystem::path quick_play;
  // Ready once the launch has shown the game as playing: the exit's return of the presence to
  // the launcher waits for it. None: nothing to wait for.
  std::shared_future<void> playing_shown;
};

// The managed states and services it reports to; they outlive every game.
struct SupervisorServices {
  Console& console;
  AppState& state;
  EventSink& events;
  Presence* presence = nullptr;
};

// The console line of the exit.
ConsoleEntry game_exit_entry(std::optional<int> code, std::optional<std::int64_t> now_ms);
// "[game] Minecraft fermé (code Some(0))" or "… (code None)", without the line feed.
std::string game_exit_diagnostic(std::optional<int> code);

// Runs on the calling thread until the game has exited and the exit is reported. No exception
// leaves it: what the game does cannot end the launcher or leave the game marked as running.
void supervise_game(SupervisedGame game, SupervisorServices services);

// The same on a thread of its own that nobody waits for. `started` then runs on the calling
// thread while the game's output is already being read; the exit's presence change comes after
// it, so that a game that ends at once does not stay shown as playing.
void start_supervisor(SupervisedGame game, SupervisorServices services,
                      const std::function<void()>& started = {});

}  // namespace tavrin
