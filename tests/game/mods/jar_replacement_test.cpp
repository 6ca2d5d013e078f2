#include "game/mods/jar_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/home_sandbox.h"
#include "support/crypto.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

Names names_in(const fs::path& dir) {
  Names names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// The note of an update from `old_name` whose download is `bytes`.
std::string note_for(const std::string& old_name, const std::string& bytes) {
  return format_replacement_note({old_name, NewJar{bytes.size(), crypto::sha512_hex(bytes)}});
}

TEST(JarReplacement, TheNoteReadsBackAndRefusesWhatItIsNot) {
  const ReplacementNote note{"old mod.jar", NewJar{1234567, std::string(128, 'a')}};
  EXPECT_EQ(format_replacement_note(note), "old mod.jar\n1234567 " + std::string(128, 'a') + "\n");
  EXPECT_EQ(parse_replacement_note(format_replacement_note(note)), note);
  // An earlier release's note holds the old name alone.
  EXPECT_EQ(parse_replacement_note("old.jar"), (ReplacementNote{"old.jar", std::nullopt}));
  const std::string digest(128, 'f');
  for (const std::string& bad : std::vector<std::string>{
           "a.jar\n", "a.jar\n12 " + digest, "a.jar\n 12 " + digest + "\n",
           "a.jar\n+12 " + digest + "\n", "a.jar\n1,2 " + digest + "\n",
           "a.jar\n12 " + std::string(128, 'F') + "\n", "a.jar\n12 " + digest + "0\n",
           "a.jar\n12 " + digest + "\n\n", "a.jar\n99999999999999999999 " + digest + "\n"})
    EXPECT_FALSE(parse_replacement_note(bad)) << bad;
}

// What a crash can leave beside the note of new.jar, and what the next listing makes of it.
// A jar goes only once the new one is provably the update's download, and never the new one
// under another name; the list is asked to follow each note that ends. Each file holds its
// own name, so new.jar is the download of a note made from "new.jar".
TEST(JarReplacement, FinishingOffWhatACrashLeft) {
  test::HomeSandbox sandbox;
  const fs::path dir = sandbox.home() / "mods";
  const std::string proven = note_for("old.jar", "new.jar");
  struct Case {
    std::string name;
    Names files;
    std::string note;
    Names after;
    std::vector<std::string> ends;  // as the list was told
    std::function<void()> also = {};
  };
  const Case cases[] = {
      {"both there", {"old.jar", "new.jar"}, proven, {"new.jar"}, {"old.jar replaced"}},
      {"new one never came",
       {"old.jar", "new.jar.part"},
       proven,
       {"old.jar", "new.jar.part"},
       {"old.jar never came"}},
      {"old one gone already", {"new.jar"}, proven, {"new.jar"}, {"old.jar replaced"}},
      {"another jar of the new name",
       {"old.jar", "new.jar"},
       note_for("old.jar", "what the update downloads"),
       {"old.jar", "new.jar"},
       {}},
      {"another jar of the new name, the note naming another case",
       {"q.JAR", "new.jar"},
       note_for("q.JAR", "what the update downloads"),
       {"q.JAR", "new.jar"},
       {}},
      {"the new name a link to the download's bytes",
       {"old.jar", "q.jar"},
       note_for("old.jar", "q.jar"),
       {"old.jar", "new.jar", "q.jar"},
       {},
       [&] { fs::create_symlink("q.jar", dir / "new.jar"); }},
      {"the old name the new file itself",
       {"new.jar"},
       proven,
       {"old.jar", "new.jar"},
       {"old.jar replaced"},
       [&] { fs::create_hard_link(dir / "new.jar", dir / "old.jar"); }},
      {"an earlier release's note beside a new jar",
       {"old.jar", "new.jar"},
       "old.jar",
       {"old.jar", "new.jar"},
       {}},
      {"an earlier release's note, new one never came",
       {"old.jar"},
       "old.jar",
       {"old.jar"},
       {"old.jar never came"}},
      {"the new file itself", {"new.jar"}, note_for("new.jar", "new.jar"), {"new.jar"}, {}},
      {"outside the folder", {"new.jar"}, note_for("../outside.jar", "new.jar"), {"new.jar"}, {}},
      {"cut short", {"old.jar", "new.jar"}, proven.substr(0, 20), {"old.jar", "new.jar"}, {}},
      {"too long",
       {"old.jar", "new.jar"},
       std::string(5000, 'x') + ".jar",
       {"old.jar", "new.jar"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sandbox.home());
    fs::create_directories(dir);
    test::write_file(sandbox.home() / "outside.jar", "outside.jar");
    for (const auto& f : c.files) test::write_file(dir / f, f);
    if (c.also) c.also();
    test::write_file(replacement_note(dir, "new.jar"), c.note);
    ReplacementsInFlight in_flight;
    std::vector<std::string> ends;
    finish_replacements(dir, in_flight, [&](const ReplacementEnd& end) {
      EXPECT_EQ(end.new_name, "new.jar");
      ends.push_back(end.old_name + (end.replaced ? " replaced" : " never came"));
      return true;
    });
    EXPECT_EQ(names_in(dir), c.after);
    EXPECT_EQ(ends, c.ends);
    EXPECT_TRUE(fs::exists(sandbox.home() / "outside.jar"));
  }
}

TEST(JarReplacement, ANoteStaysUntilTheListFollows) {
  test::HomeSandbox sandbox;
  const fs::path dir = sandbox.home() / "mods";
  const fs::path note = replacement_note(dir, "new.jar");
  ReplacementsInFlight in_flight;
  // A refused save, or a caller with no list to settle (a launch): the jar the note stands for
  // goes, the note stays for a listing.
  for (const ListSettle& settle :
       {ListSettle([](const ReplacementEnd&) { return false; }), ListSettle()}) {
    fs::remove_all(dir);
    test::write_file(dir / "old.jar", "old.jar");
    test::write_file(dir / "new.jar", "new.jar");
    ASSERT_TRUE(
        begin_replacement(dir, "new.jar", {"old.jar", NewJar{7, crypto::sha512_hex("new.jar")}}));
    finish_replacements(dir, in_flight, settle);
    EXPECT_EQ(names_in(dir), (Names{"new.jar", ".new.jar.replacing"}));
    finish_replacements(dir, in_flight, [](const ReplacementEnd&) { return true; });
    EXPECT_EQ(names_in(dir), Names{"new.jar"});
  }

  // A pipe in the note's place holds nothing up and goes.
  test::write_file(dir / "old.jar", "o");
  ASSERT_EQ(::mkfifo(replacement_note(dir, "b.jar").c_str(), 0600), 0);
  finish_replacements(dir, in_flight, [](const ReplacementEnd&) { return true; });
  EXPECT_EQ(names_in(dir), (Names{"new.jar", "old.jar"}));
}

// A note that an update of this process owns is no crash's leftover, whatever stands beside it.
TEST(JarReplacement, AClaimedNoteIsLeftToItsUpdate) {
  test::HomeSandbox sandbox;
  const fs::path dir = sandbox.home() / "mods";
  test::write_file(dir / "old.jar", "old.jar");
  ReplacementsInFlight in_flight;
  int settled = 0;
  const ListSettle settle = [&](const ReplacementEnd&) { return ++settled, true; };
  std::optional<ReplacementsInFlight::Claim> claim(in_flight.claim(dir, "new.jar"));
  ASSERT_TRUE(
      begin_replacement(dir, "new.jar", {"old.jar", NewJar{7, crypto::sha512_hex("new.jar")}}));
  finish_replacements(dir, in_flight, settle);  // downloading
  test::write_file(dir / "new.jar", "new.jar");
  finish_replacements(dir, in_flight, settle);  // landed
  EXPECT_EQ(names_in(dir), (Names{"old.jar", "new.jar", ".new.jar.replacing"}));
  EXPECT_EQ(settled, 0);

  // The same replacement claimed again waits for the first to end.
  auto second = std::async(std::launch::async, [&] { (void)in_flight.claim(dir / "", "new.jar"); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  claim.reset();
  second.get();

  finish_replacements(dir, in_flight, settle);
  EXPECT_EQ(names_in(dir), Names{"new.jar"});
  EXPECT_EQ(settled, 1);
}

// The old name is taken out only when it is not the new file under another spelling: on a
// folder that ignores case, Sodium.jar lands on the entry of sodium.jar. A hard link stands for
// that one entry with two names.
TEST(JarReplacement, TheOldJarGoesUnlessItIsTheNewOne) {
  test::HomeSandbox sandbox;
  const fs::path dir = sandbox.home() / "mods";
  test::write_file(dir / "Sodium.jar", "new");
  fs::create_hard_link(dir / "Sodium.jar", dir / "sodium.jar");
  ASSERT_TRUE(remove_replaced_jar(dir, "sodium.jar", "Sodium.jar"));
  EXPECT_EQ(names_in(dir), (Names{"Sodium.jar", "sodium.jar"}));

  test::write_file(dir / "old.jar", "old");
  ASSERT_TRUE(remove_replaced_jar(dir, "old.jar", "Sodium.jar"));
  ASSERT_TRUE(remove_replaced_jar(dir, "old.jar", "Sodium.jar"));  // gone already: done
  EXPECT_EQ(names_in(dir), (Names{"Sodium.jar", "sodium.jar"}));
  fs::create_directory(dir / "dir.jar");
  EXPECT_FALSE(remove_replaced_jar(dir, "dir.jar", "Sodium.jar"));
}

}  // namespace
}  // namespace tavrin
