/*
 * Exercises the general launcher commands, from onboarding and system information to folders,
 * storage and settings, on a real AppState in a sandboxed home. Recording doubles stand in for the
 * opener and for autostart, so their calls can be counted and made to fail. A setting lives both
 * in memory and in launcher.json, and the tests compare the reply, the file and a later
 * get_stored. Blocking the save is what shows memory and disk apart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "fixtures/command_harness.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/test_context.h"
#include "presence/presence.h"
#include "store/app_state.h"
#include "store/store_file.h"

namespace tavrin {
namespace {
namespace fs = std::filesystem;

// The target is recorded before the result is given, so a failing open still shows up in the list.
// A null result means success; a text is the error.
struct RecordingOpener : Opener {
  std::vector<std::string> opened;
  std::optional<std::string> fail_with;
  std::optional<std::string> open(const std::string& target) override {
    opened.push_back(target);
    return fail_with;
  }
};

// Keeps the calls in order, failed ones included, which lets a test tell "not called" from "called
// and refused". is_enabled answers false whatever was called before, so nothing can be read from
// it.
struct FakeAutostart : Autostart {
  std::vector<std::string> calls;
  std::optional<std::string> fail_with;
  std::optional<std::string> enable() override {
    calls.push_back("enable");
    return fail_with;
  }
  std::optional<std::string> disable() override {
    calls.push_back("disable");
    return fail_with;
  }
  bool is_enabled() override { return false; }
};

class CoreCommands : public ::testing::Test {
 protected:
  fs::path store_path() const { return home.data_root() / "launcher.json"; }
  // Makes every later save fail: the temporary file's place is taken by a folder.
  void break_saves() { fs::create_directories(home.data_root() / "launcher.json.tmp"); }
  // Empty members give {"settings":{}}, a valid record in which every setting is left out.
  std::string settings_with(const std::string& members) {
    return R"({"settings":{)" + members + "}}";
  }

  test::HomeSandbox home;
  // The paths serve twice, for the state itself and for the file it loads, hence the lambda. It
  // runs during construction of the fixture, so home must already exist.
  std::unique_ptr<AppState> state = [] {
    auto paths = data_paths();
    return std::make_unique<AppState>(*paths, load_store(paths->root / "launcher.json"));
  }();
  // No environment: the socket search finds nothing, so no real Discord is ever reached.
  static PresenceConfig no_discord() {
    PresenceConfig c;
    c.env = [](const char*) { return std::optional<std::string>(); };
    return c;
  }
  Presence presence{no_discord()};
  RecordingOpener opener;
  FakeAutostart autostart;
  // The context receives plain addresses; whatever it points to must be declared above it so that
  // it is destroyed later.
  test::TestContext ctx{{.app_state = state.get(),
                         .presence = &presence,
                         .opener = &opener,
                         .autostart = &autostart}};
  test::CommandHarness h{ctx};
};

TEST_F(CoreCommands, GetStoredRepliesTheCompactRecord) {
  auto a = h.call("get_stored");
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(a.sync);
  // 32 characters reach exactly to the f of false, which pins the first key, its default and the
  // absence of spaces.
  EXPECT_EQ(a.json.substr(0, 32), R"({"settings":{"startWithSystem":f)");
  EXPECT_NE(a.json.find(R"("accounts":[],"activeAccount":null,"onboarded":false,)"),
            std::string::npos);
}

TEST_F(CoreCommands, FinishOnboardingSavesAndKeepsTheFlagWhenTheSaveFails) {
  auto a = h.call("finish_onboarding");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, "null");
  // The file is written with a space after the colon while replies are compact, so searches in the
  // two need different texts.
  EXPECT_NE(test::read_file(store_path()).find("\"onboarded\": true"), std::string::npos);

  (void)state->modify([](Stored& s) { s.onboarded = false; });
  // The flag was just put back to false in memory, so the true found at the end can only come from
  // the call whose save failed.
  break_saves();
  a = h.call("finish_onboarding");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text().rfind("Impossible d'enregistrer les réglages : ", 0), 0u) << a.text();
  EXPECT_NE(h.call("get_stored").json.find("\"onboarded\":true"), std::string::npos);
}

TEST_F(CoreCommands, SystemInfoKeysInOrder) {
  auto a = h.call("system_info");
  ASSERT_TRUE(a.ok);
  // ordered_json keeps the keys as they came; the plain json type would sort them and hide a
  // change of order.
  auto v = nlohmann::ordered_json::parse(a.json);
  std::vector<std::string> keys;
  for (auto& [k, _] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"totalMemoryGb", "autoMemoryGb", "java", "launcher",
                                            "store"}));
  EXPECT_EQ(v["launcher"], "0.3.0");
  EXPECT_EQ(v["store"], false);
  EXPECT_TRUE(v["java"].is_null());
}

TEST_F(CoreCommands, OpenFoldersCreatesThemAndReportsTheOpenersError) {
  auto a = h.call("open_logs_dir");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_TRUE(fs::is_directory(home.data_root() / "logs"));
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], (home.data_root() / "logs").string());

  opener.fail_with = "no handler";
  // The opener's text is passed on unchanged, and the folder is there despite the failure.
  a = h.call("open_game_dir");
  EXPECT_EQ(a.text(), "no handler");
  EXPECT_TRUE(fs::is_directory(home.data_root() / "game"));

  // A file where the folder should be: the operating system's text alone.
  fs::remove_all(home.data_root() / "logs");
  test::write_file(home.data_root() / "logs", "x");
  // The opener is still set to fail with "no handler". Getting another text shows that the folder
  // step failed first and ended the command.
  a = h.call("open_logs_dir");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text(), "Not a directory (os error 20)");
}

TEST_F(CoreCommands, StorageUsageAndCleanUpRunAsTasks) {
  test::write_file(home.data_root() / "assets/x", std::string(12, 'a'));
  auto a = h.call("storage_usage");
  ASSERT_TRUE(a.ok);
  EXPECT_FALSE(a.sync);
  auto v = nlohmann::json::parse(a.json);
  EXPECT_EQ(v["parts"][0]["bytes"], 12);
  EXPECT_EQ(v["gameDir"], (home.data_root() / "game").string());
  auto c = h.call("clean_storage");
  EXPECT_EQ(c.json, "0");
}

TEST_F(CoreCommands, SaveSettingsActsOnlyOnChangesOfItsTwoSwitches) {
  // autostart_calls is the whole log since the test began, not only what this step adds.
  struct Step {
    std::string members;
    std::vector<std::string> autostart_calls;
    bool presence;
  };
  // Presence starts disabled in the state; stored settings start with discordPresence true.
  const Step steps[] = {
      {"", {}, false},                                  // same as stored: nothing
      {R"("discordPresence":false)", {}, false},        // presence switched off
      {R"("discordPresence":true)", {}, true},          // and on again
      {R"("startWithSystem":true)", {"enable"}, true},  // autostart written
      {R"("startWithSystem":true)", {"enable"}, true},  // unchanged: not touched again
      {R"("startWithSystem":false,"unknown":1)", {"enable", "disable"}, true},
  };
  // Steps build on each other because the state and the log carry over. Sending startWithSystem
  // true twice leaves one "enable"; sending false then adds "disable". The unknown member in the
  // last step is ignored rather than refused.
  for (const auto& s : steps) {
    auto a = h.call("save_settings", settings_with(s.members));
    ASSERT_TRUE(a.ok) << s.members << " " << a.json;
    EXPECT_FALSE(a.sync);
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(autostart.calls, s.autostart_calls) << s.members;
    EXPECT_EQ(presence.enabled(), s.presence) << s.members;
  }
  EXPECT_NE(test::read_file(store_path()).find("\"startWithSystem\": false"), std::string::npos);
}

TEST_F(CoreCommands, SaveSettingsFailures) {
  auto a = h.call("save_settings", settings_with(R"("keepInTray":"yes")"));
  EXPECT_EQ(a.text(),
            "invalid args `settings` for command `save_settings`: invalid type: string \"yes\", "
            "expected a boolean");
  a = h.call("save_settings", "{}");
  EXPECT_EQ(a.text(),
            "invalid args `settings` for command `save_settings`: command save_settings missing "
            "required key settings");
  // A key given twice inside the record is refused before anything changes.
  const std::string before = test::read_file(store_path());
  a = h.call("save_settings", R"({"settings": {"scale": 100, "keepInTray": false, "scale": 125}})");
  EXPECT_EQ(a.text(),
            "invalid args `settings` for command `save_settings`: duplicate field `scale`");
  EXPECT_EQ(test::read_file(store_path()), before);
  // The file comparison would miss a value kept only in memory, so the live record is searched
  // too.
  EXPECT_EQ(h.call("get_stored", "{}").json.find("\"scale\":125"), std::string::npos);

  autostart.fail_with = "Permission denied (os error 13)";
  a = h.call("save_settings", settings_with(R"("startWithSystem":true)"));
  EXPECT_EQ(a.text(), "Démarrage avec l'ordinateur impossible : Permission denied (os error 13)");
  // Autostart failed, but the setting had been saved and stays true on disk: the error does not
  // undo the save.
  EXPECT_NE(test::read_file(store_path()).find("\"startWithSystem\": true"), std::string::npos);

  break_saves();
  // Clearing the log makes the emptiness check cover this call alone. Autostart would still fail
  // if reached, so the save error in the reply also shows that saving comes first and stops the
  // rest.
  autostart.calls.clear();
  a = h.call("save_settings", settings_with(R"("startWithSystem":false,"scale":150)"));
  EXPECT_EQ(a.text().rfind("Impossible d'enregistrer les réglages : ", 0), 0u);
  EXPECT_TRUE(autostart.calls.empty());
  // As with onboarding, the new scale stays in memory although it could not be written.
  EXPECT_NE(h.call("get_stored").json.find("\"scale\":150"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
