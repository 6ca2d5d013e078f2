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

// Where it reports; they outlive every game. The layer above fills in what lies beyond the
// game: the recent servers and the presence.
struct SupervisorServices {
  Console& console;
  EventSink& events;
  // Reads the game's quick-play.json and remembers the server it names.
  std::function<void(const std::filesystem::path& quick_play)> import_quick_play;
  // The player's activity back to the launcher.
  std::function<void()> show_in_launcher;
};

// The console line of the exit.
ConsoleEntry game_exit_entry(std::optional<int> code, std::optional<std::int64_t> now_ms);
// "[game] Minecraft fermé (code Some(0))" or "… (code None)", without the line feed.
std::string game_exit_diagnostic(std::optional<int> code);

// Runs on the calling thread until the game has exited and the exit is reported. No exception
// leaves it: what the game or a service does cannot end the launcher or leave the game marked
// as running (a part of the report that fails is logged, and the next one runs).
void supervise_game(SupervisedGame game, SupervisorServices services);

// The same on a thread of its own that nobody waits for. `started` then runs on the calling
// thread while the game's output is already being read; the exit's presence change comes after
// it, so that a game that ends at once does not stay shown as playing. Never throws: what
// `started` throws is logged, and the game stays supervised.
void start_supervisor(SupervisedGame game, SupervisorServices services,
                      const std::function<void()>& started = {});

}  // namespace tavrin
