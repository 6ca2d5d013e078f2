// The play button as a player meets it: the real launcher (test build) on a private desktop,
// `play` called through the page bridge, the game hosts and the signed configuration on
// loopback, the stand-in game as Minecraft. What the game received and what the console
// showed are left in <build>/try-play/ (scripts/try-play.sh runs this suite).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "fixtures/desktop_session.h"
#include "fixtures/eventually.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/play_world.h"
#include "fixtures/stand_in_game.h"
#include "game/console/output_pump.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

class PlayFromThePage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(DesktopSession::launcher_path()))
      GTEST_SKIP() << "the launcher is not built (shell disabled)";
    desktop_ = std::make_unique<DesktopSession>();
    world_ = std::make_unique<PlayWorld>(desktop_->home() / "signed");
    paths_ = *data_paths_in(desktop_->home());
    desktop_->set_env(kManifestDirVariable, world_->manifest_dir().string());
    out_ = fs::path(TAVRIN_BINARY_DIR) / "try-play";
    fs::create_directories(out_);
  }

  // The loopback hosts and the configuration's key reach the launcher before the page's first
  // calls; the signed-in player once the page's start-up has restored nobody.
  std::unique_ptr<Child> start() {
    const auto prepare_file = desktop_->home() / "prepare-play.json";
    write_file(prepare_file, world_->prepare_play_args().dump());
    desktop_->set_env("TAVRIN_TEST_PREPARE", prepare_file.string());
    auto l = desktop_->launch();
    EXPECT_TRUE(l->wait_line("ready")) << "no setup";
    EXPECT_TRUE(l->wait_line("page-loaded"));
    // The loading view is empty; any text means the start-up's calls have been answered.
    EXPECT_TRUE(eventually([&] {
      return DesktopSession::eval(*l, "return document.body.innerText.trim() !== '';") == "true";
    }));
    const Session s = PlayWorld::session();
    const nlohmann::json player = {
        {"uuid", s.profile.uuid}, {"name", s.profile.name}, {"token", s.minecraft_token}};
    EXPECT_EQ(invoke(*l, "__test_sign_in", player.dump()), "null");
    return l;
  }

  std::string invoke(Child& l, const std::string& cmd, const std::string& args = "{}") {
    return DesktopSession::eval(l, "try { return await window.__TAVRIN_IPC__.invoke(\"" + cmd +
                                       "\", " + args + "); } catch (e) { return {rejected: e}; }");
  }

  std::unique_ptr<DesktopSession> desktop_;
  std::unique_ptr<PlayWorld> world_;
  DataPaths paths_;
  fs::path out_;
};

TEST_F(PlayFromThePage, PlayStartsTheGameAndTheConsoleShowsIt) {
  // Standard error last: lines of the two streams reach the console in the order they are read.
  write_stand_in_script(paths_,
                        {"log INFO net.minecraft.client.Minecraft Setting user: Steve",
                         "log WARN net.minecraft.client.sounds.SoundEngine Missing sound",
                         "out joined {token}\\n", "err WARNING: an old option\\n", "exit 0"});
  auto l = start();
  EXPECT_EQ(invoke(*l, "play", R"({mode: null, server: null})"), "null");

  // The console as the page polls it, until the exit line is in.
  nlohmann::json batch;
  eventually(
      [&] {
        batch = nlohmann::json::parse(invoke(*l, "game_console", R"({after: 0})"), nullptr, false);
        return batch.is_object() && !batch["running"].get<bool>() && !batch["entries"].empty();
      },
      std::chrono::seconds(60), std::chrono::milliseconds(100));
  ASSERT_TRUE(batch.is_object());
  EXPECT_EQ(batch["session"], 1);
  EXPECT_EQ(batch["running"], false);
  std::vector<std::string> lines;
  for (const auto& e : batch["entries"])
    lines.push_back(e["level"].get<std::string>() + " " + e["message"].get<std::string>());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"info Setting user: Steve", "warn Missing sound",
                                      "info joined <jeton masqué>", "warn WARNING: an old option",
                                      "info Minecraft s'est fermé (code 0)."}));

  const auto args = java_args(paths_);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->back(), "play.tavrin.test");
  EXPECT_EQ(stand_in_args(paths_)->back(), "play.tavrin.test");
  const std::string token = PlayWorld::session().minecraft_token;
  std::ofstream recorded(out_ / "arguments.txt", std::ios::trunc);
  for (const auto& a : *args) recorded << (a == token ? std::string(kMaskedToken) : a) << "\n";
  std::ofstream console(out_ / "console.txt", std::ios::trunc);
  for (const auto& line : lines) console << line << "\n";
  std::ofstream(out_ / "game-output.log", std::ios::trunc) << read_file(paths_.game_log);
  EXPECT_EQ(read_file(paths_.game_log).find(token), std::string::npos);
}

TEST_F(PlayFromThePage, QuitWithoutKeepInTrayEndsTheLauncherWhileTheGameLivesOn) {
  // The game outlives the launcher; this test takes it over when its parent is gone.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  write_file(paths_.root / "launcher.json",
             R"({"settings": {"keepInTray": false, "onLaunch": "quit"}})");
  // Its output now goes nowhere: log4j, as in the game, drops what cannot be written.
  write_stand_in_script(paths_,
                        {"wait-for release", "log INFO net.minecraft.client.Minecraft Still here",
                         "quick-play after.quit.test Après", "exit 0"});
  auto l = start();
  l->send("eval play " + nlohmann::json(R"(window.__TAVRIN_IPC__.invoke("play", {}))").dump());
  EXPECT_EQ(l->wait_exit(), 0);
  ASSERT_TRUE(wait_for_file(paths_.game / "stand-in-pid"));
  const pid_t game = *stand_in_pid(paths_);
  EXPECT_EQ(::kill(game, 0), 0) << "the game ended with the launcher";

  // Still alive and writing after the launcher has gone.
  write_file(paths_.game / "release", "");
  EXPECT_TRUE(wait_for_file(paths_.quick_play));
  int status = -1;
  pid_t reaped = -1;
  eventually(
      [&] {
        reaped = ::waitpid(game, &status, WNOHANG);
        return reaped == game;
      },
      std::chrono::seconds(30));
  ASSERT_EQ(reaped, game);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ofstream(out_ / "quit.txt", std::ios::trunc)
      << "launcher exit status 0; game " << game << " exited on its own with status "
      << WEXITSTATUS(status) << "\n";
}

}  // namespace
}  // namespace tavrin::test
