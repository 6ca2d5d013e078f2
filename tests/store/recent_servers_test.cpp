/*
 * Checks how a joined server enters the stored list and how one is read from quick-play.json. The
 * list rules run first on a bare Stored through remember_server, then through record_recent_server
 * on an AppState, where the saved launcher.json and stderr are looked at too. The read_quick_play
 * tests put a document, link, folder, FIFO or device at the path and expect a server or nullopt.
 * Tests that touch the disk build a HomeSandbox first, because their paths come from it.
 */
#include "store/recent_servers.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "fixtures/home_sandbox.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using List = std::vector<RecentServer>;

// All entries share one name, so a case about order or letter case adds its server under the
// default "n" and can build the expected list with this same helper.
List servers(std::initializer_list<const char*> addresses, const char* name = "n") {
  List out;
  for (const char* a : addresses) out.push_back({a, name});
  return out;
}

// The range is half open: numbered(0, 16) gives s0 to s15. The front is the newest entry, so s15
// is the oldest.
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
    // The result expected from remember_server: false when the server is already first under the
    // same name, true when the list was altered, be it by a new name alone.
    bool changed;
    List after;
  };
  List sixteen = numbered(0, 16);
  // Expected after adding to a full list: new, then s0 to s14. The pop_back stands for s15 falling
  // off the end.
  List new_first = sixteen;
  new_first.insert(new_first.begin(), {"new", "n"});
  new_first.pop_back();
  List moved = sixteen;
  // s9 leaves index 9 and comes back at the front under its new name. The length stays 16, so s15
  // is kept.
  moved.erase(moved.begin() + 9);
  moved.insert(moved.begin(), {"s9", "other"});
  // Twenty entries, "dup" at 3 and 12; adding s5 removes only s5.
  List twenty = numbered(0, 20);
  twenty[3].address = twenty[12].address = "dup";
  List twenty_after = twenty;
  twenty_after.erase(twenty_after.begin() + 5);
  twenty_after.insert(twenty_after.begin(), {"s5", "again"});
  // The result is s5 followed by the old entries 0 to 15 without 5, 16 in all. Both "dup" entries
  // stay and s16 to s19 go: the list is cut to length, but repeats of other addresses are not
  // merged.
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
  // With the file gone, a second save would create it again, so its absence below shows that no
  // save took place.
  fs::remove(path);
  record_recent_server(state, {"a", "A"});
  EXPECT_FALSE(fs::exists(path));
}

TEST(RecordRecentServer, FailedSaveIsOneLineAndKeepsTheServer) {
  test::HomeSandbox sandbox;
  const fs::path path = sandbox.data_root() / "launcher.json";
  // A folder at the temporary's name makes the save fail with EISDIR. The x inside matters: an
  // empty folder could be removed by a plain remove, a filled one cannot.
  fs::create_directories(sandbox.data_root() / "launcher.json.tmp" / "x");
  AppState state(path, sandbox.data_root(), Stored{});
  testing::internal::CaptureStderr();
  record_recent_server(state, {"a", "A"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[store] serveur récent non enregistré : Is a directory (os error 21)\n");
  EXPECT_EQ(stored_snapshot(state).recent_servers, servers({"a"}, "A"));
  // The same entry again changes nothing and says nothing.
  testing::internal::CaptureStderr();
  // The folder still blocks the temporary, so another save attempt would print the line again.
  // Silence shows that the comparison is made with the list in memory, not with what reached the
  // disk.
  record_recent_server(state, {"a", "A"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The first entry alone chooses the server, so a multiplayer entry behind a singleplayer one is
// not looked for. The rest of the document still has to be well formed: an incomplete second entry
// spoils a good first one.
TEST(ReadQuickPlay, Cases) {
  struct Case {
    const char* name;
    const char* doc;  // null: no file
    std::optional<RecentServer> expected;
  };
  // The id of an entry becomes the address. In the array form the values are taken by position:
  // type, id, name.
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
    // A null doc leaves the path empty, while "" makes a file of zero bytes; both must give
    // nullopt.
    if (c.doc) test::write_file(path, c.doc);
    EXPECT_EQ(read_quick_play(path), c.expected);
  }
}

// The game writes quick-play.json: what stands at its path is read only when it is a small
// regular file.
TEST(ReadQuickPlay, OnlyASmallRegularFileIsRead) {
  const std::string entry = R"([["multiplayer","a","A"]])";
  const RecentServer a{"a", "A"};
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> place;
    std::optional<RecentServer> expected;
  };
  const Case cases[] = {
      {"at the size bound",
       [&](const fs::path& p) {
         // Spaces after the array are valid JSON, so the content still parses and the length,
         // exactly kQuickPlayFileBytes, is what gets tested.
         test::write_file(p, entry + std::string(kQuickPlayFileBytes - entry.size(), ' '));
       },
       a},
      {"one byte over it",
       [&](const fs::path& p) {
         test::write_file(p, entry + std::string(kQuickPlayFileBytes + 1 - entry.size(), ' '));
       },
       std::nullopt},
      {"a link to a file",
       [&](const fs::path& p) {
         // Links are followed: the limits apply to what the link leads to, here a small regular
         // file.
         test::write_file(p.parent_path() / "real.json", entry);
         fs::create_symlink(p.parent_path() / "real.json", p);
       },
       a},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::HomeSandbox sandbox;
    const fs::path path = sandbox.data_root() / "quick-play.json";
    // Creating a symlink does not create its parent folder, so the folder has to exist before
    // place runs.
    fs::create_directories(path.parent_path());
    c.place(path);
    EXPECT_EQ(read_quick_play(path), c.expected);
  }
}

TEST(ReadQuickPlay, AFifoIsNeitherWaitedOnNorRead) {
  test::HomeSandbox sandbox;
  const fs::path path = sandbox.data_root() / "quick-play.json";
  fs::create_directories(path.parent_path());
  // An ASSERT may return from the test here because no thread runs yet. Once the writer has
  // started, leaving without the join would terminate the process.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // A writer that would hand over a valid entry to whoever opens the FIFO for reading.
  std::thread writer([&] {
    // Its reader may be gone by the time it writes: an error then, not a signal.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // The mask covers this thread alone. With SIGPIPE blocked, a write without a reader returns
    // EPIPE instead of killing the test process.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    // This open blocks until some reader opens the FIFO.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::string entry = R"([["multiplayer","a","A"]])";
    (void)!::write(fd, entry.data(), entry.size());
    ::close(fd);
  });
  EXPECT_EQ(read_quick_play(path), std::nullopt);
  // Lets the writer go when nobody else opened the FIFO.
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The reader is closed only after the join. Were it closed earlier, a writer that had not yet
  // reached its open would wait there for good and the join would hang.
  writer.join();
  ::close(reader);
}

// Reading /dev/zero never reaches an end, and stat gives its size as 0, so a size bound checked
// through stat would let it pass. The file type behind the link has to be checked as well.
TEST(ReadQuickPlay, ALinkToAnEndlessDeviceIsNotRead) {
  test::HomeSandbox sandbox;
  const fs::path path = sandbox.data_root() / "quick-play.json";
  fs::create_directories(path.parent_path());
  fs::create_symlink("/dev/zero", path);
  EXPECT_EQ(read_quick_play(path), std::nullopt);
}

}  // namespace
}  // namespace tavrin
