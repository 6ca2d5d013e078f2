#include "store/recent_servers.h"

#include <gtest/gtest.h>

#include "fixtures/home_sandbox.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using List = std::vector<RecentServer>;

List servers(std::initializer_list<const char*> addresses, const char* name = "n") {
  List out;
  for (const char* a : addresses) out.push_back({a, name});
  return out;
}

List numbered(int from, int to) {
  List out;
  for (int i = from; i < to; ++i) out.push_back({"s" + std::to_string(i), "n"});
  return out;
}

TEST(RememberServer, ListRules) {
  struct Case {
    const char* name;
    List before;
    RecentServer server;
    bool changed;
    List after;
  };
  List sixteen = numbered(0, 16);
  List new_first = sixteen;
  new_first.insert(new_first.begin(), {"new", "n"});
  new_first.pop_back();
  List moved = sixteen;
  moved.erase(moved.begin() + 9);
  moved.insert(moved.begin(), {"s9", "other"});
  // Twenty entries, "dup" at 3 and 12; adding s5 removes only s5.
  List twenty = numbered(0, 20);
  twenty[3].address = twenty[12].address = "dup";
  List twenty_after = twenty;
  twenty_after.erase(twenty_after.begin() + 5);
  twenty_after.insert(twenty_after.begin(), {"s5", "again"});
  twenty_after.resize(16);

  const Case cases[] = {
      {"empty list", {}, {"a", "A"}, true, {{"a", "A"}}},
      {"already first, same name",
       {{"a", "A"}, {"b", "B"}},
       {"a", "A"},
       false,
       {{"a", "A"}, {"b", "B"}}},
      {"already first, new name",
       {{"a", "A"}, {"b", "B"}},
       {"a", "A2"},
       true,
       {{"a", "A2"}, {"b", "B"}}},
      {"last moves to front", servers({"a", "b", "c"}), {"c", "n"}, true, servers({"c", "a", "b"})},
      {"addresses differ by case", servers({"a"}), {"A", "n"}, true, servers({"A", "a"})},
      {"full list drops the oldest", sixteen, {"new", "n"}, true, new_first},
      {"full list, known server renamed", sixteen, {"s9", "other"}, true, moved},
      {"long list with a repeated address", twenty, {"s5", "again"}, true, twenty_after},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stored s;
    s.recent_servers = c.before;
    EXPECT_EQ(remember_server(s, c.server), c.changed);
    EXPECT_EQ(s.recent_servers, c.after);
  }
}

TEST(RecordRecentServer, SavesOnlyOnChange) {
  test::HomeSandbox sandbox;
  const fs::path path = sandbox.data_root() / "launcher.json";
  AppState state(path, sandbox.data_root(), Stored{});
  record_recent_server(state, {"a", "A"});
  EXPECT_EQ(load_store(path).recent_servers, servers({"a"}, "A"));
  fs::remove(path);
  record_recent_server(state, {"a", "A"});
  EXPECT_FALSE(fs::exists(path));
}

TEST(RecordRecentServer, FailedSaveIsOneLineAndKeepsTheServer) {
  test::HomeSandbox sandbox;
  const fs::path path = sandbox.data_root() / "launcher.json";
  fs::create_directories(sandbox.data_root() / "launcher.json.tmp" / "x");
  AppState state(path, sandbox.data_root(), Stored{});
  testing::internal::CaptureStderr();
  record_recent_server(state, {"a", "A"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[store] serveur récent non enregistré : Is a directory (os error 21)\n");
  EXPECT_EQ(stored_snapshot(state).recent_servers, servers({"a"}, "A"));
  // The same entry again changes nothing and says nothing.
  testing::internal::CaptureStderr();
  record_recent_server(state, {"a", "A"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ReadQuickPlay, Cases) {
  struct Case {
    const char* name;
    const char* doc;  // null: no file
    std::optional<RecentServer> expected;
  };
  const RecentServer x{"play.example:25565", "Exemple"};
  const Case cases[] = {
      {"no file", nullptr, std::nullopt},
      {"empty file", "", std::nullopt},
      {"empty array", "[]", std::nullopt},
      {"object entry", R"([{"type":"multiplayer","id":"play.example:25565","name":"Exemple"}])", x},
      {"array entry", R"([["multiplayer","play.example:25565","Exemple"]] )", x},
      {"extra keys skipped",
       R"([{"name":"Exemple","seen":1,"type":"multiplayer","id":"play.example:25565"}])", x},
      {"later entries valid",
       R"([["multiplayer","play.example:25565","Exemple"],["singleplayer","w","W"]])", x},
      {"singleplayer first", R"([["singleplayer","w","W"],["multiplayer","a","A"]])", std::nullopt},
      {"type compared exactly", R"([["Multiplayer","a","A"]])", std::nullopt},
      {"second entry lacks name", R"([["multiplayer","a","A"],{"type":"multiplayer","id":"b"}])",
       std::nullopt},
      {"short array entry", R"([["multiplayer","a"]])", std::nullopt},
      {"long array entry", R"([["multiplayer","a","A","x"]])", std::nullopt},
      {"repeated key", R"([{"type":"multiplayer","id":"a","id":"b","name":"A"}])", std::nullopt},
      {"non-text id", R"([{"type":"multiplayer","id":1,"name":"A"}])", std::nullopt},
      {"object at the top", R"({"type":"multiplayer","id":"a","name":"A"})", std::nullopt},
      {"trailing characters", R"([["multiplayer","a","A"]],)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::HomeSandbox sandbox;
    const fs::path path = sandbox.data_root() / "quick-play.json";
    if (c.doc) test::write_file(path, c.doc);
    EXPECT_EQ(read_quick_play(path), c.expected);
  }
}

}  // namespace
}  // namespace tavrin
