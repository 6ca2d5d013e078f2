// `play` end to end through the dispatcher: the signed configuration from TAVRIN_MANIFEST_DIR,
// the game from the loopback fake hosts, the stand-in game as the main class, a session placed
// in CurrentSession.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "auth/current_session.h"
#include "build_settings.h"
#include "commands/launch_game.h"
#include "fixtures/command_harness.h"
#include "fixtures/eventually.h"
#include "fixtures/fake_discord.h"
#include "fixtures/french_locale.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/play_world.h"
#include "fixtures/recording_shell.h"
#include "fixtures/stand_in_game.h"
#include "fixtures/test_context.h"
#include "fixtures/zip_builder.h"
#include "game/console/console.h"
#include "presence/presence.h"
#include "store/app_state.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Names = std::set<std::string>;

class Play : public ::testing::Test {
 protected:
  Play()
      : paths(*data_paths()),
        world(sandbox.home() / "signed"),
        state(paths, Stored{}),
        ctx(parts_showing(presence)),
        harness(ctx) {
    ::setenv(kManifestDirVariable, world.manifest_dir().c_str(), 1);
    // The context was built with its own manifest source and endpoints; until both point at the
    // fake world, a launch would not read the configuration signed here.
    aim_at_world(*ctx);
    current.replace(test::PlayWorld::session());
    test::write_stand_in_script(paths, {"exit 0"});
  }
  // The exit report is awaited before any member is destroyed, since whatever supervises the game
  // still uses the console and the events.
  ~Play() override {
    // A game still running would outlive the test's states.
    if (console_running(console)) {
      // A script may be waiting for a release file that a failed test never wrote, so the game is
      // killed and not asked to end.
      if (auto pid = test::stand_in_pid(paths)) ::kill(*pid, SIGKILL);
      events.wait_for("game-exited", exits_seen);
    }
    ::unsetenv(kManifestDirVariable);
  }

  // The context's parts over this fixture's states, with `shown` as the presence.
  test::ContextParts parts_showing(Presence& shown) {
    // These are plain addresses of fixture members, so a context built from them must not outlive
    // the fixture. Two contexts made this way share everything but the presence.
    return {.app_state = &state,
            .console = &console,
            .current_session = &current,
            .presence = &shown,
            .events = &events,
            .window = &window};
  }
  // Needed for each context a test builds, the fixture's own and any second one.
  void aim_at_world(AppContext& c) {
    c.manifest_source = world.source();
    c.install_endpoints = world.hosts.endpoints();
  }

  void settings(const std::function<void(Stored&)>& change) {
    ASSERT_TRUE(state.modify([&](Stored& s) { change(s); }));
  }

  // Calls play and, when it started a game, waits for that game's exit report.
  test::Answer play(const std::string& args = "{}", bool wait_exit = true) {
    test::forget_stand_in(paths);
    ::testing::internal::CaptureStderr();
    auto answer = harness.call("play", args);
    err = ::testing::internal::GetCapturedStderr();
    // Checked on every launch made through here, successful or not: the account's token must not
    // show up in the launcher's error output.
    EXPECT_EQ(err.find(test::PlayWorld::session().minecraft_token), std::string::npos) << err;
    // A refused launch has no exit to wait for and leaves `exit_payload` as it was. With
    // `wait_exit` false the caller has to wait for the report and advance `exits_seen` itself, or
    // the next wait would take this game's report for its own.
    if (answer.ok && wait_exit) {
      exit_payload = events.wait_for("game-exited", exits_seen++);
    }
    return answer;
  }

  // Folds runs of one phase into a single entry: java, java, libraries gives java, libraries. A
  // phase that came back later would be listed again, so the result also shows the order. It
  // covers all events since the fixture was built, not just the last launch.
  std::vector<std::string> progress_phases() {
    std::vector<std::string> phases;
    for (const auto& p : events.payloads("install-progress")) {
      auto phase = nlohmann::json::parse(p)["phase"].get<std::string>();
      if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    }
    return phases;
  }

  // A set, because a directory is listed in no particular order.
  Names game_mods() {
    Names out;
    for (const auto& e : fs::directory_iterator(paths.mods)) out.insert(e.path().filename());
    return out;
  }

  std::string root(const std::string& rel = "") { return (paths.root / rel).string(); }

  bool presence_in_launcher() { return presence_in_launcher(presence); }
  // Polls, because the presence changes just after the exit report a test has waited for. The
  // state is empty as long as nothing was shown, which counts as not in the launcher.
  bool presence_in_launcher(const Presence& p) {
    return test::eventually(
        [&] {
          const auto shown = p.state();
          return shown && std::holds_alternative<PresenceInLauncher>(*shown);
        },
        std::chrono::seconds(10));
  }

  test::HomeSandbox sandbox;
  DataPaths paths;
  test::PlayWorld world;
  AppState state;
  Console console;
  CurrentSession current;
  Presence presence;
  test::RecordingEvents events;
  test::RecordingWindow window;
  test::TestContext ctx;
  test::CommandHarness harness;
  // What the latest play() wrote to standard error; calls made straight on the harness do not
  // touch it.
  std::string err;
  std::optional<std::string> exit_payload;
  // Number of "game-exited" reports already consumed, and so the index of the next one to wait
  // for.
  std::size_t exits_seen = 0;
};

TEST_F(Play, StartsTheGameWithItsArgumentsIntoTheConfiguredServer) {
  settings([](Stored& s) {
    s.settings.memory_auto = false;
    // With the automatic choice off, 3 GB must come out as 3 × 1024, the -Xmx3072M expected below.
    s.settings.memory_gb = 3;
    // Split at white space only: the quoted option becomes two (both still options here).
    // A no-break space separates options too.
    s.settings.java_args = "  -XX:+UseSerialGC\t   -Dtitle=\"a -Db\"\u00A0-Dnbsp=1  ";
    s.settings.fullscreen = true;
  });
  // The configuration plays Minecraft 1.21.1: 1.21.x covers it, so mine.jar is taken, while
  // old.jar asks for 1.20.4 and is left out.
  test::write_file(paths.personal_mods / "mine.jar", test::fabric_mod_jar("mine", "1.21.x"));
  test::write_file(paths.personal_mods / "old.jar", test::fabric_mod_jar("old", "1.20.4"));
  // Has to be gone afterwards: the mods folder is rebuilt at each launch and does not pile up.
  test::write_file(paths.mods / "stale.jar", "from an earlier launch");
  // A descriptor of the launcher's without close-on-exec stays out of the game.
  const fs::path marker = sandbox.home() / "launcher-only-file";
  test::write_file(marker, "");
  // Opened without O_CLOEXEC on purpose. Such a descriptor passes through exec unless the launcher
  // closes it in the child.
  const int leaky = ::open(marker.c_str(), O_RDONLY);
  ASSERT_GE(leaky, 0);

  auto answer = play();
  ::close(leaky);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(exit_payload, "0");

  const std::string fabric_id = fabric_profile_id(world.hosts.target());
  std::string classpath = root("libraries/fr/tavrin/test/stand-in-game/1.0/stand-in-game-1.0.jar");
  for (const char* jar : {"log4j-api", "log4j-core", "log4j-1.2-api"})
    classpath += ":" + root("libraries/org/apache/logging/log4j/") + jar + "/2/" + jar + "-2.jar";
  for (const auto& rel : world.hosts.classpath) classpath += ":" + root(rel);
  // The whole command line in order: memory, the player's options, the launcher's own options, the
  // main class, then the game's arguments. The comparison is exact, so an argument added, dropped
  // or moved in the launch has to be changed here too.
  const Args want = {
      "-Xmx3072M",
      "-XX:+UseSerialGC",
      "-Dtitle=\"a",
      "-Db\"",
      "-Dnbsp=1",
      "-Dlog4j.configurationFile=" + root("assets/log_configs/client-1.21.2.xml"),
      "-Djava.library.path=" + root("natives/" + fabric_id),
      "-Dminecraft.launcher.brand=tavrin-launcher",
      "-Dminecraft.launcher.version=" + std::string(settings::kVersion),
      "-cp",
      classpath,
      "-DFabricMcEmu= net.minecraft.client.main.Main ",
      test::kStandInMainClass,
      "--username",
      "Steve",
      "--version",
      fabric_id,
      "--gameDir",
      root("game"),
      "--assetsDir",
      root("assets"),
      "--assetIndex",
      "17",
      "--uuid",
      "4c4d9a6e23f84b8fa1c50e6b0e9b7d21",
      "--accessToken",
      test::PlayWorld::session().minecraft_token,
      "--clientId",
      "",
      "--xuid",
      "",
      "--userType",
      "msa",
      "--versionType",
      "release",
      "--quickPlayPath",
      root("quick-play.json"),
      "--quickPlayMultiplayer",
      "play.tavrin.test",
      "--fullscreen",
  };
  EXPECT_EQ(test::java_args(paths), want);
  const std::string open_files = test::stand_in_open_files(paths);
  // Proves that the listing was really taken; with an empty one the next check would pass without
  // showing anything.
  EXPECT_NE(open_files.find("/dev/null"), std::string::npos) << open_files;
  EXPECT_EQ(open_files.find(marker.string()), std::string::npos) << open_files;
  // The game's own share: everything after the main class.
  EXPECT_EQ(test::stand_in_args(paths), Args(want.begin() + 13, want.end()));

  // fabric-api was not chosen by anyone here, yet it comes along with sodium. The "1 mods activés"
  // line below does not count it.
  EXPECT_EQ(game_mods(), (Names{"sodium-1.0.0.jar", "fabric-api-1.0.0.jar", "mine.jar"}));
  // The folder named by java.library.path must exist even when there is nothing to put in it.
  EXPECT_TRUE(fs::is_empty(root("natives/" + fabric_id)));
  EXPECT_EQ(progress_phases(), (std::vector<std::string>{"java", "libraries", "assets", "mods"}));
  EXPECT_NE(err.find("[manifest] n°7 : Minecraft 1.21.1, Fabric 0.16.9, 1 mods activés\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[game] Minecraft lancé\n"), std::string::npos) << err;
  // No setting was made for the window, so this is what the default does at launch.
  EXPECT_EQ(window.calls(), (std::vector<std::string>{"minimize"}));
  // After the exit the presence goes back to the launcher (just after "game-exited").
  EXPECT_TRUE(presence_in_launcher());
  const auto batch = console_entries_after(console, 0);
  EXPECT_EQ(batch.session, 1u);
  EXPECT_FALSE(batch.running);
  ASSERT_EQ(batch.entries.size(), 1u);
  EXPECT_EQ(batch.entries[0].message, "Minecraft s'est fermé (code 0).");
}

TEST_F(Play, QuickPlayTargetsAndPresence) {
  // A server named by the page is accepted only if the player has joined it before; without this
  // entry the first case would be refused.
  settings([](Stored& s) { s.recent_servers = {{"mc.example.test", "Exemple"}}; });
  struct Case {
    std::string args;
    std::string target;
    bool network;
  };
  // In the first case the server wins over the mode, which alone would be refused for having no
  // host. Only targets taken from the configuration count as the network's own; with neither
  // server nor mode the default host is used.
  const Case cases[] = {
      {R"({"server":"mc.example.test","mode":"survie"})", "mc.example.test", false},
      {R"({"mode":"lobby","server":null})", "lobby.tavrin.test", true},
      {R"({"mode":null,"server":null})", "play.tavrin.test", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    test::write_stand_in_script(paths, {"wait-for release", "exit 0"});
    // The previous round left this file behind; with it in place the next game would end at once
    // and the checks on a running game would race its exit.
    fs::remove(paths.game / "release");
    auto answer = play(c.args, false);
    ASSERT_TRUE(answer.ok) << answer.json;
    // Read without polling: `play` has set the presence by the time it answers, and the held game
    // cannot have set it back.
    const auto shown = presence.state();
    ASSERT_TRUE(shown && std::holds_alternative<PresencePlaying>(*shown));
    EXPECT_EQ(std::get<PresencePlaying>(*shown).network, c.network);
    EXPECT_NEAR(static_cast<double>(std::get<PresencePlaying>(*shown).start),
                static_cast<double>(std::time(nullptr)), 120.0);
    // `play` may answer before the new process has got as far as writing its arguments.
    ASSERT_TRUE(test::wait_for_file(paths.game / "stand-in-args"));
    const auto args = test::stand_in_args(paths);
    ASSERT_TRUE(args && args->size() >= 2);
    // Fullscreen is off here, so the quick-play pair closes the command line.
    EXPECT_EQ((Args{(*args)[args->size() - 2], args->back()}),
              (Args{"--quickPlayMultiplayer", c.target}));
    EXPECT_TRUE(console_entries_after(console, 0).running);
    test::write_file(paths.game / "release", "");
    // play() was told not to wait, so this round's report is consumed here.
    EXPECT_EQ(events.wait_for("game-exited", exits_seen++), "0");
  }
}

TEST_F(Play, ErrorsInTheirOrder) {
  const std::string outdated = "Une mise à jour du Tavrin Launcher est nécessaire pour jouer.";
  const std::string no_quick_play = "Ce mode ne se rejoint pas directement : passe par le Lobby.";
  // Taken before the first launch and compared later, to show that the refused launches asked the
  // hosts for nothing.
  const std::size_t requests = world.hosts.server().requests().size();

  // The version check comes before the mode, and both before anything of the game.
  for (const char* version : {"0.3.1", "0.4.0", "1", "1.0.0-rc"}) {
    world.manifest["minLauncherVersion"] = version;
    // The manifest has to be signed again after each change, since the signature covers its
    // content.
    world.sign();
    auto a = play(R"({"mode":"nope"})");
    EXPECT_EQ(a.text(), outdated) << version;
    EXPECT_EQ(err, "[game] échec du lancement : " + outdated + "\n") << version;
  }
  // Against launcher 0.3.0 these are equal or older: a suffix is ignored, so 0.3.0-beta counts as
  // 0.3.0, and "abc" reads as 0.0.0. The bad mode is what is reported next, which shows that the
  // version check let them through.
  for (const char* version : {"0.3.0", "0.2.9", "0.3", "0.3.0-beta", "0.3.0+7", "abc"}) {
    world.manifest["minLauncherVersion"] = version;
    world.sign();
    EXPECT_EQ(play(R"({"mode":"nope"})").text(), no_quick_play) << version;
  }
  EXPECT_EQ(play(R"({"mode":"survie"})").text(), no_quick_play) << "a mode without host";
  EXPECT_TRUE(events.payloads("install-progress").empty());
  EXPECT_EQ(world.hosts.server().requests().size(), requests);

  // Refused before the configuration is even read, without a line.
  fs::remove_all(paths.manifest);
  auto unknown = play(R"({"server":"mc.example.test"})");
  EXPECT_EQ(unknown.text(), "Ce serveur ne fait pas partie de ceux que tu as déjà rejoints.");
  EXPECT_EQ(err, "");
  // Reading the configuration would have written its copy back to this path, so its absence shows
  // that the refusal came first.
  EXPECT_FALSE(fs::exists(paths.manifest));
  // Still the same unknown server: the answer changes to the missing account, so that check comes
  // before the one on the server.
  current.replace(std::nullopt);
  auto signed_out = play(R"({"server":"mc.example.test"})");
  EXPECT_EQ(signed_out.text(), "Aucun compte connecté.");
  EXPECT_EQ(err, "");
  EXPECT_EQ(world.hosts.server().requests().size(), requests);
  // Sessions are numbered from 1 as games start; 0 means that none of these attempts reached the
  // console.
  EXPECT_EQ(console_entries_after(console, 0).session, 0u);
  EXPECT_TRUE(window.calls().empty());
  EXPECT_FALSE(presence.state());
}

TEST_F(Play, MissingMainClassFailsBeforeJavaStarts) {
  // Taken out of both profiles, so that neither can supply the class for the other.
  world.hosts.fabric.erase("mainClass");
  world.hosts.vanilla.erase("mainClass");
  world.hosts.publish();
  auto a = play();
  EXPECT_EQ(a.text(), "Données de version invalides : classe principale absente.");
  // The whole install ran before the error came up: the main class is looked at only when the
  // command line is put together.
  EXPECT_EQ(progress_phases(), (std::vector<std::string>{"java", "libraries", "assets", "mods"}));
  EXPECT_FALSE(test::stand_in_args(paths));
  EXPECT_EQ(console_entries_after(console, 0).session, 0u);
  EXPECT_FALSE(presence.state());
}

TEST_F(Play, MissingJavaIsASpawnError) {
  // The runtime's own list no longer names the program, so the install succeeds without it and the
  // failure falls on the start of the process.
  world.hosts.runtime_manifest["files"].erase("bin/java");
  world.hosts.runtime_manifest["files"].erase("bin/javaw");
  world.hosts.publish();
  test::write_file(paths.game_log, "from the last game\n");
  auto a = play();
  EXPECT_EQ(a.text(), "Java n'a pas pu démarrer : No such file or directory (os error 2)");
  EXPECT_NE(err.find("[game] échec du lancement : Java n'a pas pu démarrer"), std::string::npos);
  EXPECT_EQ(test::read_file(paths.game_log), "") << "truncated before the start";
  const auto batch = console_entries_after(console, 0);
  // A start that fails opens no console session, and so must not leave the console marked as
  // running, which would block the next launch.
  EXPECT_EQ(batch.session, 0u);
  EXPECT_FALSE(batch.running);
  EXPECT_TRUE(window.calls().empty());
}

TEST_F(Play, OneGameAtATime) {
  // Prints first, then holds, so that the second press meets a game that is certainly running.
  test::write_stand_in_script(paths, {"out first game\\n", "wait-for release", "exit 0"});
  ASSERT_TRUE(play("{}", false).ok);
  ASSERT_TRUE(test::wait_for_file(paths.game / "stand-in-args"));
  const auto first_pid = test::stand_in_pid(paths);
  ASSERT_TRUE(first_pid);

  // A second press while the game runs changes nothing of it (play() forgets the stand-in's
  // files first, so a second game would write them again).
  auto again = play();
  EXPECT_EQ(again.text(), "Minecraft est déjà lancé.");
  EXPECT_EQ(err, "");
  // Signal 0 sends nothing; it only asks whether the process is still there.
  EXPECT_EQ(::kill(*first_pid, 0), 0) << "the first game runs on";
  EXPECT_FALSE(fs::exists(paths.game / "stand-in-args")) << "no second game started";
  const auto batch = console_entries_after(console, 0);
  EXPECT_EQ(batch.session, 1u);
  EXPECT_TRUE(batch.running);

  test::write_file(paths.game / "release", "");
  EXPECT_EQ(events.wait_for("game-exited", exits_seen++), "0");
  EXPECT_NE(test::read_file(paths.game_log).find("first game\n"), std::string::npos);
  // Both the release file and the waiting script are cleared, so that the last launch runs to its
  // end by itself.
  fs::remove(paths.game / "release");
  test::write_stand_in_script(paths, {"exit 0"});
  EXPECT_TRUE(play().ok) << "free again once the game has exited";
}

// The launch's own part after the start (the presence) runs once the game is supervised: what
// it throws makes the launch fail no more than it stops the game's report.
TEST_F(Play, ALaunchWhosePartAfterTheStartThrowsSucceeds) {
  bool launched = false;
  ::testing::internal::CaptureStderr();
  try {
    // Calls launch_game directly, because the step after the start is passed in as a callback and
    // can be made to throw here.
    launched = launch_game(LaunchRequest{}, test::PlayWorld::session(), *ctx, [] {
                 throw std::bad_alloc();
               }).ok();
  } catch (...) {
    ADD_FAILURE() << "the launch threw";
  }
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(launched);
  EXPECT_NE(err.find("[game] suite du lancement impossible : std::bad_alloc\n"), std::string::npos)
      << err;
  // The report still arrives although the callback threw: supervision was in place before it ran.
  EXPECT_EQ(events.wait_for("game-exited", exits_seen++), "0");
  EXPECT_FALSE(console_running(console));
}

TEST_F(Play, OneLaunchAtATime) {
  // The host sends the first two bytes of the jar and then holds the answer, which keeps the first
  // launch in its download for as long as the test needs.
  world.hosts.server().serve_stalled("/cdn/mods/sodium-1.0.0.jar", "PK");
  std::optional<test::Answer> first;
  std::thread launching([&] { first = harness.call("play", "{}"); });
  const bool stalled =
      test::eventually([&] { return world.hosts.server().count("/cdn/mods/sodium-1.0.0.jar") > 0; },
                       std::chrono::seconds(60));
  ASSERT_TRUE(stalled);
  EXPECT_EQ(harness.call("play", "{}").text(), "Minecraft est déjà en cours de lancement.");
  // Letting go ends the answer after those two bytes, so the file is incomplete and the first
  // launch has to fail.
  world.hosts.server().release_stalled();
  launching.join();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->ok);
  // The failed launch let go: the next one runs (and meets the broken download in turn).
  auto next = harness.call("play", "{}");
  EXPECT_FALSE(next.ok);
  EXPECT_NE(next.text(), "Minecraft est déjà en cours de lancement.");
}

TEST_F(Play, OnLaunch) {
  struct Case {
    const char* on_launch;
    bool keep_in_tray;
    std::vector<std::string> calls;
  };
  // "quit" hides the window when the launcher stays in the tray and otherwise exits with status 0.
  // The value is compared exactly, so "Minimize" does nothing, like any unknown word.
  const Case cases[] = {
      {"minimize", true, {"minimize"}}, {"quit", true, {"hide"}}, {"quit", false, {"exit 0"}},
      {"Minimize", true, {}},           {"keep", true, {}},
  };
  // The window records calls across all rounds; this marks where the current round's part begins.
  std::size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on_launch);
    settings([&](Stored& s) {
      s.settings.on_launch = c.on_launch;
      s.settings.keep_in_tray = c.keep_in_tray;
    });
    ASSERT_TRUE(play().ok);
    const auto calls = window.calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()), c.calls);
    before = calls.size();
  }
}

TEST_F(Play, TheModSet) {
  struct Case {
    // No value means that the player never chose, and the catalogue's defaults apply; an empty
    // list means that every optional mod was turned off.
    std::optional<std::vector<std::string>> enabled;
    std::vector<std::string> disabled;
    std::size_t counted;
    Names mods;
  };
  test::write_file(paths.personal_mods / "mine.jar", test::fabric_mod_jar("mine"));
  test::write_file(paths.personal_mods / "forge.jar",
                   test::make_zip({{"META-INF/mods.toml", "modLoader=\"javafml\""}}));
  // A personal jar that carries the catalogue's id fabric-api. It is used only while the
  // catalogue's own is not installed, as two jars of one id would clash.
  test::write_file(paths.personal_mods / "my-api.jar", test::fabric_mod_jar("fabric-api"));
  // forge.jar has no Fabric description and shows up in no result. In the second case the repeated
  // and the unknown id neither fail the launch nor add files: three entries give a count of 2,
  // sodium is copied once and brings fabric-api along.
  const Case cases[] = {
      {std::vector<std::string>{}, {}, 0, {"mine.jar", "my-api.jar"}},
      {std::vector<std::string>{"sodium", "sodium", "ghost"},
       {"mine.jar"},
       2,
       {"sodium-1.0.0.jar", "fabric-api-1.0.0.jar"}},
      {std::vector<std::string>{"shaders"}, {}, 1, {"shaders-1.0.0.jar", "mine.jar", "my-api.jar"}},
      {std::nullopt, {}, 1, {"sodium-1.0.0.jar", "fabric-api-1.0.0.jar", "mine.jar"}},
  };
  for (const auto& c : cases) {
    settings([&](Stored& s) {
      s.settings.enabled_mods = c.enabled;
      s.disabled_personal_mods = c.disabled;
    });
    ASSERT_TRUE(play().ok);
    EXPECT_NE(err.find(", " + std::to_string(c.counted) + " mods activés\n"), std::string::npos)
        << err;
    EXPECT_EQ(game_mods(), c.mods);
  }
}

TEST_F(Play, ACatalogueFileNameHoldingNulIsRefused) {
  // The length 11 (6 + 1 + 4) keeps the NUL and what follows it; a plain literal would stop at
  // "sodium". The empty name has to be refused in the same way.
  for (const std::string& bad : {std::string("sodium\0.jar", 11), std::string()}) {
    world.manifest["mods"][0]["file"]["filename"] = bad;
    world.sign();
    test::write_file(paths.mods / "stale.jar", "x");
    EXPECT_EQ(play().text(), "Données de version invalides : nom de fichier de mod invalide.");
    // The refusal comes before the mods folder is cleared, so the last working set is still there.
    EXPECT_TRUE(fs::exists(paths.mods / "stale.jar"));
    // The name that a C call would have made of it by stopping at the NUL.
    EXPECT_FALSE(fs::exists(paths.mods / "sodium"));
  }
}

// A Discord that takes the connection and never answers holds `play` while it shows the game
// as playing: the game's output is read meanwhile, so that a game writing more than a pipe holds
// at start runs on and can even end, and its exit still has the last word on the presence.
TEST_F(Play, ASilentDiscordStallsNeitherTheGameNorItsExit) {
  const fs::path run = sandbox.home() / "run";
  fs::create_directories(run);
  test::FakeDiscord discord(run / "discord-ipc-0", test::FakeDiscord::Handshake::Silent);
  PresenceConfig config = PresenceConfig::production();
  // Answers for one variable only, so that the presence finds the fake socket and no real Discord
  // running on the machine.
  config.env = [run](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_RUNTIME_DIR") return run.string();
    return std::nullopt;
  };
  config.io_timeout = std::chrono::minutes(10);  // until the test lets go
  Presence silent(config);
  set_presence_enabled(silent, true);  // nothing to show yet, so no connection
  test::TestContext silent_ctx(parts_showing(silent));
  aim_at_world(*silent_ctx);
  test::CommandHarness silent_harness(silent_ctx);
  // 200 << 10 is 204800 bytes, more than the 64 KiB a Linux pipe holds by default: the game can
  // end only if somebody reads its output.
  test::write_stand_in_script(paths, {"out " + std::string(200 << 10, 'x') + "\\n", "exit 0"});

  std::atomic<bool> replied{false};
  std::optional<test::Answer> answer;
  std::thread pressing([&] {
    answer = silent_harness.call("play", "{}");
    replied = true;
  });
  ASSERT_TRUE(discord.wait_for_frames(1));  // the handshake is in: play waits for its answer
  // Waited for while `play` is still held, which is the point of the test: the exit must be
  // reported without Discord's help.
  const auto exited = events.wait_for("game-exited");
  EXPECT_FALSE(replied) << "Discord did not hold play";
  // Closes the connection and so ends the wait for the handshake; without it the join below would
  // last as long as the ten-minute timeout.
  discord.stop();
  pressing.join();
  // If the exit came too late for the first wait, it is collected now, so that the count stays
  // right for the destructor.
  if (!exited) events.wait_for("game-exited");
  ++exits_seen;

  EXPECT_EQ(exited, "0") << "the game's output waited for Discord";
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok) << answer->json;
  EXPECT_TRUE(presence_in_launcher(silent));
  const auto entries = console_entries_after(console, 0).entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].message.starts_with("xxx"));
  EXPECT_EQ(entries[1].message, "Minecraft s'est fermé (code 0).");
}

TEST_F(Play, WhatStandsInTheLogsPlaceHoldsNothingUp) {
  // The game may leave anything at its log's path; the next launch writes a fresh file there.
  const fs::path elsewhere = paths.logs.parent_path() / "elsewhere.txt";
  test::write_file(elsewhere, "keep");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a FIFO nobody reads", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
      {"a link to another file", [&](const fs::path& p) { fs::create_symlink(elsewhere, p); }},
  };
  fs::create_directories(paths.logs);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes a link itself and not what it points to, so the previous round's target is left
    // alone.
    fs::remove(paths.game_log);
    c.make(paths.game_log);
    test::write_stand_in_script(paths, {"err bonjour\\n", "exit 0"});
    std::atomic<bool> replied{false};
    std::optional<test::Answer> answer;
    // On a thread, because opening a FIFO for writing blocks until someone reads it; a launch that
    // did so would hang the whole test.
    std::thread pressing([&] {
      answer = harness.call("play", "{}");
      replied = true;
    });
    const auto exited = events.wait_for("game-exited", exits_seen, std::chrono::seconds(30));
    if (!replied) {
      // Stuck opening the FIFO: a reader lets it go so that the test can end.
      UniqueFd reader(::open(paths.game_log.c_str(), O_RDONLY | O_NONBLOCK));
      pressing.join();
      if (answer && answer->ok) events.wait_for("game-exited", exits_seen);
    } else {
      pressing.join();
    }
    ++exits_seen;
    ASSERT_TRUE(exited) << "the launch waited on the log";
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->json : "");
    // symlink_status does not follow links, so this holds only if the planted FIFO or link was
    // replaced by a real file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(paths.game_log)));
    EXPECT_EQ(test::read_file(paths.game_log), "bonjour\n");
  }
  EXPECT_EQ(test::read_file(elsewhere), "keep");
}

// A disk that fills up in the middle of an install: the player is told so, nothing stored is
// lost, and once there is room again the next play finishes the install.
TEST_F(Play, AFullDiskFailsTheInstallAndTheNextPlayFinishesIt) {
  fs::create_directories(paths.root);
  // Mounting needs rights that many machines do not give, hence the skip. 64 KiB leaves room for
  // the settings but not for the install.
  if (::mount("tmpfs", paths.root.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no file system can be mounted here: " << std::strerror(errno);
  // Runs on every way out of the test, a failed assertion included, and before the sandbox is
  // removed. MNT_DETACH takes the mount away even while something still uses it.
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{paths.root};
  // The mount hides whatever the constructor had put under the root, so the script is written
  // again.
  test::write_stand_in_script(paths, {"exit 0"});
  settings([](Stored& s) { s.settings.memory_gb = 3; });
  // Kept to compare after the failure: a save on a full disk must leave the old content whole.
  const std::string stored = test::read_file(paths.root / "launcher.json");
  ASSERT_NE(stored, "");

  const auto full = play();
  EXPECT_FALSE(full.ok);
  EXPECT_TRUE(full.text().starts_with("Erreur disque : ")) << full.json;
  // Error 28 is ENOSPC on Linux, so the player is told the real reason.
  EXPECT_NE(full.text().find("(os error 28)"), std::string::npos) << full.json;
  EXPECT_FALSE(console_running(console));
  EXPECT_EQ(test::read_file(paths.root / "launcher.json"), stored);

  // A remount changes the size and keeps the files, so the second launch starts from what the
  // first one left half done.
  ASSERT_EQ(::mount("tmpfs", paths.root.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0);
  const auto roomy = play();
  EXPECT_TRUE(roomy.ok) << roomy.json;
}

TEST(VersionTriple, ParsesWhatItCanAndCountsTheRestAsZero) {
  using Triple = std::array<std::uint64_t, 3>;
  // A part that is not a plain number counts as 0 and the following ones are still read: " 1.2"
  // gives 0, 2, 0. A "+" ends the version, so nothing is left of "+1.2". 18446744073709551616 is
  // 2^64, one more than the type holds, and also counts as 0. Parts after the third are dropped.
  const std::pair<const char*, Triple> cases[] = {
      {"0.3.0", {0, 3, 0}},      {"0.3", {0, 3, 0}},     {"1", {1, 0, 0}},
      {"0.3.0-beta", {0, 3, 0}}, {"0.3.0+7", {0, 3, 0}}, {"1.0.0-rc", {1, 0, 0}},
      {"abc", {0, 0, 0}},        {"", {0, 0, 0}},        {"1.x.3", {1, 0, 3}},
      {"1.2.3.4", {1, 2, 3}},    {"+1.2", {0, 0, 0}},    {"18446744073709551616.1", {0, 1, 0}},
      {"1..2", {1, 0, 2}},       {" 1.2", {0, 2, 0}},    {"1,2.3", {0, 3, 0}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_version_triple(text), want) << text;
  // The comma is the decimal sign in French, so parsing that followed the locale could read
  // "1,2.3" differently.
  test::FrenchLocale fr;
  ASSERT_TRUE(fr.active());
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_version_triple(text), want) << text;
}

}  // namespace
}  // namespace tavrin
