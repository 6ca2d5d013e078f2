#include "game/launch/supervisor.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

// Without a process descriptor the exit is looked for this often.
constexpr std::chrono::milliseconds kExitPollFallback{100};

std::optional<std::int64_t> wall_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

void import_quick_play(const SupervisedGame& game, const SupervisorServices& services) {
  if (!services.import_quick_play) return;
  try {
    services.import_quick_play(game.quick_play);
  } catch (...) {
    // Out of memory or the like: the game's file is not worth the launcher.
  }
}

// Runs one part of the game's report; what it throws is logged, and the caller goes on.
template <class Step>
void report_step(const char* what, Step&& step) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[game] %s impossible : %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "[game] %s impossible\n", what);
  }
}

int poll_timeout(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Waits until the pump's pipes, the exit descriptor or the timeout; then reads what the pipes
// hold. True when the exit descriptor is readable.
bool wait_once(OutputPump& pump, int exit_fd, int timeout_ms) {
  std::vector<pollfd> fds = {{pump.stdout_fd(), POLLIN, 0}, {pump.stderr_fd(), POLLIN, 0}};
  if (exit_fd >= 0) fds.push_back({exit_fd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
    if (errno != EINTR) pump.abandon();  // cannot happen with valid descriptors
    return false;
  }
  if (fds[0].revents) pump.read_stdout();
  if (fds[1].revents) pump.read_stderr();
  return exit_fd >= 0 && fds[2].revents != 0;
}

std::optional<int> run_until_exit(SupervisedGame& game, OutputPump& pump,
                                  const SupervisorServices& services) {
  const int exit_fd = game.child.exit_fd().get();
  auto next_import = Clock::now();
  for (;;) {
    if (Clock::now() >= next_import) {
      import_quick_play(game, services);
      next_import = Clock::now() + kQuickPlayImportPeriod;
    }
    auto until = next_import;
    if (exit_fd < 0) until = std::min(until, Clock::now() + kExitPollFallback);
    const bool exited = wait_once(pump, exit_fd, poll_timeout(until));
    if (exited || exit_fd < 0) {
      if (auto e = exited ? std::optional(game.child.wait()) : game.child.try_wait())
        return e->code;
    }
  }
}

}  // namespace

ConsoleEntry game_exit_entry(std::optional<int> code, std::optional<std::int64_t> now_ms) {
  ConsoleEntry e;
  e.time = now_ms;
  e.level = code == 0 ? LogLevel::Info : LogLevel::Error;
  e.logger = "Tavrin Launcher";
  e.message = code ? "Minecraft s'est fermé (code " + std::to_string(*code) + ")."
                   : "Minecraft s'est fermé (code inconnu).";
  return e;
}

std::string game_exit_diagnostic(std::optional<int> code) {
  return "[game] Minecraft fermé (code " +
         (code ? "Some(" + std::to_string(*code) + ")" : std::string("None")) + ")";
}

void supervise_game(SupervisedGame game, SupervisorServices services) {
  std::optional<int> code;
  try {
    OutputPump pump(std::move(game.stdout_pipe), std::move(game.stderr_pipe), std::move(game.log),
                    services.console, game.access_token);
    code = run_until_exit(game, pump, services);

    // A child of the game may keep the pipes open: the exit is reported all the same.
    const auto drain_until = Clock::now() + kExitDrainTime;
    while (!pump.finished() && Clock::now() < drain_until)
      wait_once(pump, -1, poll_timeout(drain_until));
    if (!pump.finished()) pump.abandon();
  } catch (...) {
    // Out of memory while reading the output: the rest of it is lost, the exit still waited
    // for and reported (a game already reaped gives the same result again).
    report_step("lecture de la sortie", [&] { code = game.child.wait().code; });
  }

  // Each part of the report runs whatever the one before it met, so that the game is never
  // left shown as running.
  import_quick_play(game, services);
  report_step("ligne de fermeture",
              [&] { std::fprintf(stderr, "%s\n", game_exit_diagnostic(code).c_str()); });
  report_step("entrée de fermeture",
              [&] { push_entry(services.console, game_exit_entry(code, wall_clock_ms())); });
  report_step("fin de partie", [&] { set_console_running(services.console, false); });
  report_step("événement game-exited",
              [&] { services.events.emit("game-exited", code ? std::to_string(*code) : "null"); });
  // What the launcher's own listener of "game-exited" does: the presence shows the launcher,
  // once the launch has shown the game.
  if (services.show_in_launcher) {
    report_step("présence", [&] {
      if (game.playing_shown.valid()) game.playing_shown.wait();
      services.show_in_launcher();
    });
  }
}

void start_supervisor(SupervisedGame game, SupervisorServices services,
                      const std::function<void()>& started) {
  // The game runs already: from here on nothing may fail the launch or leave the game alone.
  std::optional<std::promise<void>> shown;
  std::shared_ptr<SupervisedGame> held;
  std::shared_ptr<SupervisorServices> lent;
  bool threaded = true;
  try {
    shown.emplace();
    game.playing_shown = shown->get_future().share();
    held = std::make_shared<SupervisedGame>(std::move(game));
    lent = std::make_shared<SupervisorServices>(std::move(services));
    // Nothing is copied on the new thread: it cannot throw before the supervisor runs.
    std::thread([held, lent] { supervise_game(std::move(*held), std::move(*lent)); }).detach();
  } catch (...) {
    threaded = false;
  }
  if (started) report_step("suite du lancement", started);
  if (shown) shown->set_value();
  // No thread to be had (or no memory to hand the game over): supervising here keeps the exit
  // reported, at the cost of the caller waiting for the game.
  if (!threaded)
    supervise_game(held ? std::move(*held) : std::move(game),
                   lent ? std::move(*lent) : std::move(services));
}

}  // namespace tavrin
