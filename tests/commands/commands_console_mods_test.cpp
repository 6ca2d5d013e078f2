/*
 * Drives the game console and personal mod commands through a command harness, inside a sandboxed
 * home folder. Every test starts with its own state, console and context; the harness turns a
 * command name plus JSON arguments or raw bytes into an answer. The tests then check that answer
 * against the files in the mods folder and against the disabled list in the state snapshot.
 * Uploads mostly reuse one well-formed jar, so that a refusal can be traced to the name alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "fixtures/command_harness.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/test_context.h"
#include "fixtures/zip_builder.h"
#include "game/console/console.h"
#include "store/app_state.h"
#include "store/store_file.h"

namespace tavrin {
namespace {
namespace fs = std::filesystem;

const std::string kFabricJson = R"({"schemaVersion":1,"id":"demo","version":"1.0"})";

// Members are built in declaration order, and data_paths() is dereferenced unchecked, so home has
// to stay above state. The context keeps bare pointers to state and console, so both have to be
// declared before it and thus outlive it.
class ConsoleModCommands : public ::testing::Test {
 protected:
  fs::path mods() const { return home.data_root() / "personal-mods"; }
  std::vector<std::string> disabled() { return state->snapshot().disabled_personal_mods; }
  // A null header sends no x-filename at all, which is a different request from one whose value is
  // empty.
  test::Answer add(const std::string& body, std::optional<std::string> header) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (header) headers.emplace_back("x-filename", *header);
    return h.call_bytes("add_personal_mod", body, headers);
  }

  test::HomeSandbox home;
  std::unique_ptr<AppState> state = std::make_unique<AppState>(*data_paths(), Stored{});
  Console console;
  test::TestContext ctx{{.app_state = state.get(), .console = &console}};
  test::CommandHarness h{ctx};
  std::string jar = test::make_zip({{"fabric.mod.json", kFabricJson}});
};

TEST_F(ConsoleModCommands, GameConsoleRepliesEntriesAfterAnId) {
  for (const char* m : {"one", "two", "three"}) push_entry(console, plain_entry(m));
  auto all = h.call("game_console", R"({"after":0})");
  ASSERT_TRUE(all.ok) << all.json;
  // rfind with position 0 matches only at the start, so this fixes the key order and the first
  // fields while leaving the rest of the text free.
  EXPECT_EQ(all.json.rfind(R"({"session":0,"running":false,"entries":[{"id":1,"time":null,)", 0),
            0u)
      << all.json;
  // Ids count from 1 and "after" is exclusive: with entries 1, 2 and 3, after 2 leaves only
  // "three". An id beyond the newest, such as 9, gives an empty list and no error.
  auto v = nlohmann::json::parse(h.call("game_console", R"({"after":2})").json);
  ASSERT_EQ(v["entries"].size(), 1u);
  EXPECT_EQ(v["entries"][0]["message"], "three");
  EXPECT_EQ(nlohmann::json::parse(h.call("game_console", R"({"after":9})").json)["entries"].size(),
            0u);

  EXPECT_EQ(h.call("clear_game_console").json, "null");
  EXPECT_EQ(nlohmann::json::parse(h.call("game_console", R"({"after":0})").json)["entries"].size(),
            0u);
  // Clearing drops the entries but not the counter. Ids 1 to 3 were used, so the next is 4, and a
  // reader that last saw 3 still gets the new entry.
  push_entry(console, plain_entry("four"));
  EXPECT_EQ(
      nlohmann::json::parse(h.call("game_console", R"({"after":0})").json)["entries"][0]["id"], 4);

  // Missing, negative, fractional and string values share one prefix; the reason after it is left
  // unchecked.
  for (const char* bad : {R"({})", R"({"after":-1})", R"({"after":0.5})", R"({"after":"1"})"})
    EXPECT_EQ(h.call("game_console", bad)
                  .text()
                  .rfind("invalid args `after` for command "
                         "`game_console`: ",
                         0),
              0u)
        << bad;
}

TEST_F(ConsoleModCommands, AddPersonalModDecodesTheHeaderName) {
  struct Case {
    std::optional<std::string> header;
    std::string stored_as;  // empty: refused with NotAMod of `shown`
    std::string shown;
  };
  // The name is decoded like a form value: %2B gives a plus but a bare + gives a space, and & ends
  // the name, so "&rest=x" is dropped. A malformed escape such as %zz stays as sent. Checks apply
  // to the decoded name: a%2Fb.jar becomes a/b.jar and is refused. The explicit length 7 keeps the
  // zero byte, where a plain literal would end at "a".
  const Case cases[] = {
      {"my%20mod%2B1.jar", "my mod+1.jar", ""},
      {"a+b.jar", "a b.jar", ""},
      {"%C3%A9t%C3%A9.jar&rest=x", "été.jar", ""},
      {"bad%zz.jar", "bad%zz.jar", ""},
      {std::nullopt, "", ""},
      {"\xC3\xA9.jar", "", ""},  // raw UTF-8 instead of %XX: empty name
      {"notes.txt", "", "notes.txt"},
      {"a%2Fb.jar", "", "a/b.jar"},
      {"a%00b.jar", "", std::string("a\0b.jar", 7)},
      // Bytes that are no UTF-8 are shown replaced.
      {"a%FFb.txt", "",
       "a\xEF\xBF\xBD"
       "b.txt"},
  };
  for (const auto& c : cases) {
    auto a = add(jar, c.header);
    if (!c.stored_as.empty()) {
      EXPECT_TRUE(a.ok) << a.json;
      EXPECT_EQ(test::read_file(mods() / c.stored_as), jar) << c.stored_as;
    } else {
      EXPECT_EQ(a.text(), "« " + c.shown + " » n'est pas un mod Minecraft (.jar).")
          << c.header.value_or("(none)");
    }
  }
}

TEST_F(ConsoleModCommands, AddPersonalModRefusesWhatIsNoMod) {
  // The name is acceptable here, so it is the body that causes the refusal, and no file may stay
  // behind.
  auto a = add("just text", "text.jar");
  EXPECT_EQ(a.text(), "« text.jar » n'est pas un mod Minecraft (.jar).");
  EXPECT_FALSE(fs::exists(mods() / "text.jar"));
  // JSON arguments instead of a body: the command itself refuses.
  auto json = h.call("add_personal_mod", "{}");
  EXPECT_EQ(json.text(), "«  » n'est pas un mod Minecraft (.jar).");
  // Replacing keeps the switched-off state.
  ASSERT_TRUE(h.call("set_personal_mod_enabled", R"({"id":"m.jar","enabled":false})").ok);
  // The first add creates the file and the second replaces it. The mod was switched off before its
  // file existed, and neither add may clear or double that entry.
  ASSERT_TRUE(add(jar, "m.jar").ok);
  ASSERT_TRUE(add(jar, "m.jar").ok);
  EXPECT_EQ(disabled(), std::vector<std::string>{"m.jar"});
}

// A link left under the upload's temporary name: the mod is written beside it, not into what
// it names.
TEST_F(ConsoleModCommands, AddPersonalModDoesNotWriteThroughALink) {
  const fs::path elsewhere = home.data_root() / "launcher.json";
  test::write_file(elsewhere, "{}");
  fs::create_directories(mods());
  fs::create_symlink(elsewhere, mods() / "m.jar.tmp");
  ASSERT_TRUE(add(jar, "m.jar").ok);
  EXPECT_EQ(test::read_file(elsewhere), "{}");
  // Renaming the planted link into place would leave m.jar as a link, so the kind of file is
  // checked as well as its content.
  EXPECT_FALSE(fs::is_symlink(mods() / "m.jar"));
  EXPECT_EQ(test::read_file(mods() / "m.jar"), jar);
  // symlink_status looks at the name itself and not at its target, so a leftover link would count
  // even if it led nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(mods() / "m.jar.tmp")));
}

TEST_F(ConsoleModCommands, SwitchingAndRemovingKeepOneEntry) {
  (void)state->modify([](Stored& s) { s.disabled_personal_mods = {"x.jar", "a.jar", "x.jar"}; });
  ASSERT_TRUE(h.call("set_personal_mod_enabled", R"({"id":"x.jar","enabled":false})").ok);
  // The list began as x, a, x. Switching x off removes both copies and appends one, giving a, x;
  // repeating the call changes nothing.
  EXPECT_EQ(disabled(), (std::vector<std::string>{"a.jar", "x.jar"}));
  ASSERT_TRUE(h.call("set_personal_mod_enabled", R"({"id":"x.jar","enabled":false})").ok);
  EXPECT_EQ(disabled(), (std::vector<std::string>{"a.jar", "x.jar"}));
  ASSERT_TRUE(h.call("set_personal_mod_enabled", R"({"id":"a.jar","enabled":true})").ok);
  EXPECT_EQ(disabled(), std::vector<std::string>{"x.jar"});

  // The file is already gone: still removed from the list.
  auto r = h.call("remove_personal_mod", R"({"id":"x.jar"})");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_TRUE(disabled().empty());

  ASSERT_TRUE(add(jar, "y.jar").ok);
  ASSERT_TRUE(h.call("remove_personal_mod", R"({"id":"y.jar"})").ok);
  EXPECT_FALSE(fs::exists(mods() / "y.jar"));
  EXPECT_EQ(h.call("remove_personal_mod", R"({"id":"../launcher.json"})").text(),
            "« ../launcher.json » n'est pas un mod Minecraft (.jar).");

  // A folder on the temporary file's path makes the save fail. The reply is an error, yet the
  // snapshot keeps z.jar: memory changes even when the disk does not.
  fs::create_directories(home.data_root() / "launcher.json.tmp");
  auto failed = h.call("set_personal_mod_enabled", R"({"id":"z.jar","enabled":false})");
  EXPECT_EQ(failed.text().rfind("Impossible d'enregistrer les réglages : ", 0), 0u);
  EXPECT_EQ(disabled(), std::vector<std::string>{"z.jar"});
}

}  // namespace
}  // namespace tavrin
