// The supervisor over the stand-in game, started here directly with the machine's Java.
#include "game/launch/supervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/launch_game.h"
#include "fixtures/eventually.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/recording_shell.h"
#include "fixtures/stand_in_game.h"
#include "presence/presence.h"
#include "store/app_state.h"
#include "support/json_reader.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kToken[] = "mc-access-token.42";

// Runs a real child process and judges the supervisor by what it leaves behind: the emitted
// events, the console entries, the presence, the stored state and the log file.
class Supervisor : public ::testing::Test {
 protected:
  Supervisor() : paths(*data_paths()), state(paths, Stored{}) {}

  // Starts the stand-in with `script`, as the launch hands it to its supervisor.
  SupervisedGame launch(const std::vector<std::string>& script) {
    test::write_stand_in_script(paths, script);
    test::forget_stand_in(paths);
    auto child = test::spawn_stand_in(
        paths, {"--accessToken", kToken, "--quickPlayPath", paths.quick_play.string()});
    EXPECT_TRUE(child) << child.error().text();
    std::filesystem::create_directories(paths.logs);
    // O_TRUNC gives each launch an empty log, so a test can compare the whole file. O_CLOEXEC
    // keeps the descriptor out of programs executed later.
    UniqueFd log(::open(paths.game_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    EXPECT_TRUE(log);
    SupervisedGame game{std::move(*child), {}, {}, GameLog(std::move(log)), kToken,
                        paths.quick_play,  {}};
    // The child has been moved into `game` by now, so its pipes must be taken from there and no
    // longer from `child`.
    game.stdout_pipe = game.child.take_stdout();
    game.stderr_pipe = game.child.take_stderr();
    // The session and the playing state are set before any supervisor exists. When the console
    // later stops running and the presence returns to the launcher, that is the supervisor's
    // doing.
    begin_session(console);
    set_presence_state(presence, PresencePlaying{true, 1});
    started = Clock::now();
    return game;
  }

  // The same under a supervisor of its own; `started` is the launch's part once it runs.
  void start(const std::vector<std::string>& script,
             const std::function<void()>& launch_part = {}) {
    // The launch part has run by the time this returns, while the game may still be going; tests
    // therefore wait for the event or the presence before they check results.
    start_supervisor(launch(script), supervisor_services(console, events, state, presence),
                     launch_part);
  }

  // Waits until the exit has put the presence back to the launcher.
  bool presence_in_launcher() {
    // Polls because the presence changes only after the exit event is out. Gives false after ten
    // seconds, so a broken report fails the test instead of hanging it.
    return test::eventually(
        [&] { return std::holds_alternative<PresenceInLauncher>(*presence.state()); },
        std::chrono::seconds(10));
  }

  // Waits for the exit report; the standard-error line is read from the captured stream.
  std::optional<std::string> exited() {
    // Waits without a count, so this suits tests with a single launch. Those that launch in a loop
    // pass the number of earlier reports to `wait_for` themselves.
    auto payload = events.wait_for("game-exited");
    ended = Clock::now();
    return payload;
  }

  // Needs at least one entry, which the exit line guarantees once the game has been reported as
  // ended.
  ConsoleEntry last_entry() { return console_entries_after(console, 0).entries.back(); }

  // Members are constructed in this order: the sandbox must stand before the constructor calls
  // `data_paths()`, and `state` is built from `paths`.
  test::HomeSandbox sandbox;
  DataPaths paths;
  AppState state;
  Console console;
  Presence presence;
  test::RecordingEvents events;
  Clock::time_point started, ended;
};

TEST_F(Supervisor, ExitCodesAndTheirReport) {
  struct Case {
    std::vector<std::string> script;
    bool kill;
    const char* payload;
    const char* message;
    LogLevel level;
    const char* diagnostic;
  };
  // Only code 0 is reported at Info level. A game killed by a signal has no exit code, which shows
  // as `null` in the event, `inconnu` in the console and `None` in the diagnostic.
  const Case cases[] = {
      {{"exit 0"},
       false,
       "0",
       "Minecraft s'est fermé (code 0).",
       LogLevel::Info,
       "[game] Minecraft fermé (code Some(0))\n"},
      {{"exit 1"},
       false,
       "1",
       "Minecraft s'est fermé (code 1).",
       LogLevel::Error,
       "[game] Minecraft fermé (code Some(1))\n"},
      {{"hang"},
       true,
       "null",
       "Minecraft s'est fermé (code inconnu).",
       LogLevel::Error,
       "[game] Minecraft fermé (code None)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    // Events pile up over the loop, so the count taken before the start tells this round's report
    // from earlier ones.
    const std::size_t reports = events.payloads("game-exited").size();
    ::testing::internal::CaptureStderr();
    start(c.script);
    if (c.kill) {
      ASSERT_TRUE(test::wait_for_file(paths.game / "stand-in-pid"));
      ASSERT_EQ(::kill(*test::stand_in_pid(paths), SIGKILL), 0);
    }
    const auto payload = events.wait_for("game-exited", reports);
    // The report is complete once the event is out; the presence follows it.
    presence_in_launcher();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(payload, c.payload);
    EXPECT_EQ(err, c.diagnostic);
    const auto batch = console_entries_after(console, 0);
    EXPECT_FALSE(batch.running);
    ASSERT_FALSE(batch.entries.empty());
    const auto& exit = batch.entries.back();
    EXPECT_EQ(exit.message, c.message);
    EXPECT_EQ(exit.level, c.level);
    // The exit line comes from the launcher and not from a game log event, hence its own logger
    // name and no thread or throwable.
    EXPECT_EQ(exit.logger, "Tavrin Launcher");
    EXPECT_FALSE(exit.thread);
    EXPECT_FALSE(exit.throwable);
    ASSERT_TRUE(exit.time);
    // Times are milliseconds since the Unix epoch; the tolerance of 60000 leaves a minute for a
    // slow machine.
    EXPECT_NEAR(static_cast<double>(*exit.time),
                static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count()),
                60000.0);
    EXPECT_TRUE(std::holds_alternative<PresenceInLauncher>(*presence.state()));
  }
}

TEST_F(Supervisor, OutputReachesTheLogAndTheConsole) {
  // `log` and `fail` write log4j events, `out` writes plain text to standard output and `err` to
  // standard error. The last `out` has no newline, so its line is complete only when the stream
  // ends.
  start({
      "log INFO net.minecraft.client.Minecraft Setting user: Steve",
      "log WARN net.minecraft.client.sounds.SoundEngine Missing sound",
      "log ERROR net.minecraft.server.Pack Broken pack",
      "log FATAL net.minecraft.client.Minecraft Crash",
      "log DEBUG net.minecraft.client.Minecraft Detail",
      "fail net.minecraft.client.Minecraft Failed with {token}",
      "out plain {token} line\\r\\r\\n",
      "err WARNING: old option\\n",
      "err Exception in thread main {token}\\r\\n",
      "err \\n",
      "out last line without end",
      "exit 0",
  });
  ASSERT_EQ(exited(), "0");
  const std::string log = test::read_file(paths.game_log);
  EXPECT_EQ(log.find(kToken), std::string::npos);
  // Each carriage return before the line end is dropped, so even `\r\r\n` reaches the file as a
  // single newline.
  EXPECT_EQ(log.find('\r'), std::string::npos);
  // The log keeps the blank error line and the raw XML of the events, and it adds the newline the
  // last line lacked.
  for (const char* line : {"plain <jeton masqué> line\n", "WARNING: old option\n",
                           "Exception in thread main <jeton masqué>\n", "\n\n",
                           "last line without end\n", "<log4j:Event logger=\"net.minecraft."})
    EXPECT_NE(log.find(line), std::string::npos) << line;

  struct Want {
    const char* message;
    LogLevel level;
    bool event;
  };
  // FATAL is shown as Error and DEBUG as Info. Plain output counts as Info and standard error as
  // Error, except for the line marked WARNING. The blank error line makes no entry, so eleven
  // outputs give ten entries plus the exit line.
  const Want want[] = {
      {"Setting user: Steve", LogLevel::Info, true},
      {"Missing sound", LogLevel::Warn, true},
      {"Broken pack", LogLevel::Error, true},
      {"Crash", LogLevel::Error, true},
      {"Detail", LogLevel::Info, true},
      {"Failed with <jeton masqué>", LogLevel::Error, true},
      {"plain <jeton masqué> line", LogLevel::Info, false},
      {"WARNING: old option", LogLevel::Warn, false},
      {"Exception in thread main <jeton masqué>", LogLevel::Error, false},
      {"last line without end", LogLevel::Info, false},
      {"Minecraft s'est fermé (code 0).", LogLevel::Info, false},
  };
  const auto entries = console_entries_after(console, 0).entries;
  ASSERT_EQ(entries.size(), std::size(want));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(want[i].message);
    EXPECT_EQ(entries[i].message, want[i].message);
    EXPECT_EQ(entries[i].level, want[i].level);
    // Only parsed log4j events carry a thread, which tells them from plain lines.
    EXPECT_EQ(entries[i].thread.has_value(), want[i].event);
  }
  // Entry 5 is the `fail` event; its stack trace is kept apart from the message.
  ASSERT_TRUE(entries[5].throwable);
  EXPECT_NE(entries[5].throwable->find("java.lang.IllegalStateException: stand-in failure"),
            std::string::npos);
}

TEST_F(Supervisor, AGrandchildHoldingThePipesDelaysTheReportByTheDrainTime) {
  // The grandchild inherits the game's output pipes, so they reach no end of file when the game
  // exits. A supervisor that read until the end would wait for the grandchild as well.
  start({"out before\\n", "grandchild 60", "exit 0"});
  ASSERT_EQ(exited(), "0");
  const auto grandchild = test::stand_in_grandchild_pid(paths);
  ASSERT_TRUE(grandchild);
  // Signal 0 delivers nothing and only tests that the process exists.
  EXPECT_EQ(::kill(*grandchild, 0), 0) << "the grandchild still holds the pipes";
  ::kill(*grandchild, SIGKILL);
  // The game itself ends within a second or so of its start; the report waits 3 s more.
  EXPECT_GE(ended - started, kExitDrainTime);
  // With the grandchild still alive above, this bound shows that the report waited a limited time
  // and not for the pipes to close.
  EXPECT_LT(ended - started, std::chrono::seconds(30));
  const auto entries = console_entries_after(console, 0).entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].message, "before");
  EXPECT_EQ(test::read_file(paths.game_log), "before\n");
}

TEST_F(Supervisor, QuickPlayIsImportedWhileTheGameRuns) {
  // The two waits let the test steer the game: `go` allows the quick play file to be written, and
  // `release` keeps the game alive until the import has been seen.
  start({"wait-for go", "quick-play mc.example.test Serveur d'exemple", "wait-for release",
         "exit 0"});
  ASSERT_TRUE(test::wait_for_file(paths.game / "stand-in-pid"));
  test::write_file(paths.game / "go", "");
  ASSERT_TRUE(test::wait_for_file(paths.quick_play, std::chrono::seconds(30)));
  const auto written = Clock::now();
  std::optional<RecentServer> first;
  // Polling every 20 ms keeps `seen` close to the real moment of the import, which the period
  // check below relies on.
  test::eventually(
      [&] {
        const auto recent = stored_snapshot(state).recent_servers;
        if (!recent.empty()) first = recent.front();
        return first.has_value();
      },
      std::chrono::seconds(20), std::chrono::milliseconds(20));
  const auto seen = Clock::now();
  // With no exit reported yet, the server can only have come from an import made while the game
  // was running.
  EXPECT_TRUE(events.payloads("game-exited").empty()) << "imported only at the exit";
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (RecentServer{"mc.example.test", "Serveur d'exemple"}));
  // Within one import period, with room for a slow machine.
  EXPECT_LE(seen - written, kQuickPlayImportPeriod + std::chrono::seconds(3));
  EXPECT_EQ(stored_snapshot(state).recent_servers.size(), 1u);
  // The import must also reach the file on disk, not just the state in memory.
  EXPECT_NE(test::read_file(paths.root / "launcher.json").find("mc.example.test"),
            std::string::npos);
  test::write_file(paths.game / "release", "");
  ASSERT_EQ(exited(), "0");
}

// The launch shows the game as playing while the supervisor already reads its output (a game
// that writes more than a pipe holds at start is not stalled), and the exit's return of the
// presence to the launcher comes after it even when the game ended first.
TEST_F(Supervisor, TheOutputIsReadWhileTheLaunchShowsTheGame) {
  std::optional<std::string> exit_seen;
  // 200 << 10 is 204800 bytes, more than the 64 KiB a Linux pipe holds by default. Unless the
  // supervisor is already reading, the game blocks on this write and never exits.
  start({"out " + std::string(200 << 10, 'x') + "\\n", "exit 0"}, [&] {
    exit_seen = events.wait_for("game-exited");
    // Set after the exit event on purpose: a supervisor that put the presence back without waiting
    // for the launch part would be overwritten here.
    set_presence_state(presence, PresencePlaying{true, 2});
  });
  EXPECT_EQ(exit_seen, "0") << "the exit came only after the launch's part";
  EXPECT_TRUE(presence_in_launcher()) << "the exit's change was undone by the launch";
  const auto entries = console_entries_after(console, 0).entries;
  ASSERT_EQ(entries.size(), 2u);
  // Checks only the start, so the test doesn't fix how much of a very long line the console keeps.
  EXPECT_TRUE(entries[0].message.starts_with("xxx"));
}

// quick-play.json is the game's to write: whatever stands there, the exit is reported.
TEST_F(Supervisor, AQuickPlayFileThatIsNoFileHoldsNothingUp) {
  struct Case {
    const char* name;
    std::function<void()> place;
  };
  // Opening a FIFO for reading normally blocks until a writer comes, and `/dev/zero` has no end.
  // Either would hold up an import that simply opened the path and read it all.
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(paths.quick_play.c_str(), 0600), 0); }},
      {"a link to an endless device",
       [&] { std::filesystem::create_symlink("/dev/zero", paths.quick_play); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t reports = events.payloads("game-exited").size();
    // The FIFO of the round before must go, because a symlink can't be created over an existing
    // name. For a symlink, `remove` deletes the link and not its target.
    std::filesystem::remove(paths.quick_play);
    std::filesystem::create_directories(paths.quick_play.parent_path());
    c.place();
    start({"out before\\n", "exit 0"});
    const auto payload = events.wait_for("game-exited", reports);
    if (!payload) {
      // A reader stuck on the FIFO is let go, so that the test can end.
      const int w = ::open(paths.quick_play.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      // Opening and closing the write end gives a blocked reader its end of file. With O_NONBLOCK
      // the open fails at once when nobody is reading, so the test can't get stuck here itself.
      if (w >= 0) ::close(w);
      // Gives the freed supervisor time to finish before the fixture it uses is destroyed.
      events.wait_for("game-exited", reports);
    }
    EXPECT_EQ(payload, "0");
    EXPECT_EQ(last_entry().message, "Minecraft s'est fermé (code 0).");
    EXPECT_TRUE(stored_snapshot(state).recent_servers.empty());
  }
}

// An event sink that fails as the allocation of an event would.
class FailingEvents : public EventSink {
 public:
  void emit(std::string_view, std::string) override {
    // Counted before the throw, so the test can tell that the event was attempted.
    ++calls;
    throw std::bad_alloc();
  }
  std::atomic<int> calls{0};
};

// Whatever a part of the exit's report throws, the launcher goes on and so does the report:
// the game is not left shown as running.
TEST_F(Supervisor, AFailingPartOfTheReportEndsNeitherTheLauncherNorTheReport) {
  struct Case {
    const char* name;
    bool event_fails, presence_fails, import_fails;
    const char* logged;  // on standard error
  };
  const Case cases[] = {
      {"the event", true, false, false,
       "[game] événement game-exited impossible : std::bad_alloc\n"},
      {"the presence", false, true, false, "[game] présence impossible : plus de mémoire\n"},
      {"the quick-play import", false, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailingEvents failing;
    int shown_in_launcher = 0;
    // The two sinks are different classes; the cast gives both branches the common base, so the
    // reference binds to the chosen object itself.
    EventSink& sink = c.event_fails ? static_cast<EventSink&>(failing) : events;
    // Built by hand so that each part of the report can be made to throw: first the quick play
    // import, then the return of the presence to the launcher.
    SupervisorServices services{console, sink,
                                [&](const std::filesystem::path&) {
                                  if (c.import_fails) throw std::bad_alloc();
                                },
                                [&] {
                                  ++shown_in_launcher;
                                  if (c.presence_fails) throw std::runtime_error("plus de mémoire");
                                }};
    const std::size_t reports = events.payloads("game-exited").size();
    SupervisedGame game = launch({"exit 0"});
    ::testing::internal::CaptureStderr();
    // Called directly on the test's thread, so the whole report is done when it returns and
    // nothing needs waiting for.
    EXPECT_NO_THROW(supervise_game(std::move(game), std::move(services)));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(console_running(console));
    EXPECT_EQ(last_entry().message, "Minecraft s'est fermé (code 0).");
    // The presence is put back exactly once, whichever part fails, including when the presence
    // callback itself is the one that throws.
    EXPECT_EQ(shown_in_launcher, 1);
    EXPECT_NE(err.find("[game] Minecraft fermé (code Some(0))\n"), std::string::npos) << err;
    EXPECT_NE(err.find(c.logged), std::string::npos) << err;
    EXPECT_EQ(failing.calls.load(), c.event_fails ? 1 : 0);
    // When the failing sink is used, the recording one isn't attached and its count must stay the
    // same.
    EXPECT_EQ(events.payloads("game-exited").size(), reports + (c.event_fails ? 0 : 1));
  }
}

// The launch's own part runs once the game is supervised: what it throws fails nothing.
TEST_F(Supervisor, AFailingLaunchPartLeavesTheGameSupervised) {
  ::testing::internal::CaptureStderr();
  // The exception must not leave `start`: the game is already running, and its output and exit
  // still have to be handled.
  EXPECT_NO_THROW(start({"out before\\n", "exit 0"}, [] { throw std::bad_alloc(); }));
  const auto payload = exited();
  // Waiting for the presence before the capture ends lets the supervisor's messages land in `err`.
  EXPECT_TRUE(presence_in_launcher());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(payload, "0");
  EXPECT_NE(err.find("[game] suite du lancement impossible : std::bad_alloc\n"), std::string::npos)
      << err;
  const auto entries = console_entries_after(console, 0).entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].message, "before");
  EXPECT_FALSE(console_running(console));
}

// A negative code is printed as it stands; only an absent one becomes `None`.
TEST(SupervisorReport, ExitLineAndDiagnostic) {
  EXPECT_EQ(game_exit_diagnostic(0), "[game] Minecraft fermé (code Some(0))");
  EXPECT_EQ(game_exit_diagnostic(-3), "[game] Minecraft fermé (code Some(-3))");
  EXPECT_EQ(game_exit_diagnostic(std::nullopt), "[game] Minecraft fermé (code None)");
  // With neither a code nor a time, the entry depends on no clock and its JSON can be compared in
  // full. Absent fields are written as null instead of being left out.
  const auto e = game_exit_entry(std::nullopt, std::nullopt);
  EXPECT_EQ(json::dump_compact(console_entry_json(e)),
            R"({"id":0,"time":null,"level":"error","thread":null,"logger":"Tavrin Launcher",)"
            R"("message":"Minecraft s'est fermé (code inconnu).","throwable":null})");
}

}  // namespace
}  // namespace tavrin
