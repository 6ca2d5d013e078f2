#include "support/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/home_sandbox.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

TEST(FileIo, WritesReplaceAndReadBack) {
  test::HomeSandbox home;
  const fs::path p = home.home() / "f.bin";
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(write_file(p, big, {.sync = true}));
  EXPECT_EQ(*tavrin::read_file(p), big);
  ASSERT_TRUE(write_file(p, "short"));
  EXPECT_EQ(*tavrin::read_file(p), "short");
  ASSERT_TRUE(write_file(p, ""));
  EXPECT_EQ(*tavrin::read_file(p), "");
}

TEST(FileIo, ErrorsCarryTheSystemText) {
  test::HomeSandbox home;
  auto missing = tavrin::read_file(home.home() / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  auto dir = tavrin::read_file(home.home());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().code, EISDIR);
  EXPECT_FALSE(write_file(home.home() / "no" / "f", "x"));
}

// The streamed digest equals the one of the whole content, also across its read pieces.
TEST(FileIo, FileDigestMatchesTheDigestOfTheContent) {
  test::HomeSandbox home;
  using Algorithm = crypto::Hasher::Algorithm;
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{200001}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    const fs::path p = home.home() / "d.bin";
    ASSERT_TRUE(write_file(p, bytes));
    EXPECT_EQ(*file_digest(p, Algorithm::Sha1), crypto::sha1(bytes)) << size;
    EXPECT_EQ(*file_digest(p, Algorithm::Sha512), crypto::sha512(bytes)) << size;
  }
  auto missing = file_digest(home.home() / "none", Algorithm::Sha1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  auto dir = file_digest(home.home(), Algorithm::Sha1);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().code, EISDIR);
}

TEST(FileIo, NoFollowLeavesTheLinkTargetAlone) {
  test::HomeSandbox home;
  const fs::path target = home.home() / "target";
  const fs::path link = home.home() / "link";
  test::write_file(target, "keep");
  fs::create_symlink(target, link);
  auto w = write_file(link, "over", {.no_follow = true});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().code, ELOOP);
  EXPECT_EQ(test::read_file(target), "keep");
  ASSERT_TRUE(write_file(link, "over"));
  EXPECT_EQ(test::read_file(target), "over");
}

TEST(FileIo, ModeAppliesToNewFiles) {
  test::HomeSandbox home;
  const fs::path p = home.home() / "m";
  const mode_t old = ::umask(022);
  ASSERT_TRUE(write_file(p, "x", {.mode = 0600}));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FileIo, ReplaceGoesThroughTheTemporaryAndLeavesNone) {
  test::HomeSandbox home;
  const fs::path p = home.home() / "index.json";
  const fs::path tmp = home.home() / "index.json.tmp";
  test::write_file(tmp, "left by a killed write");
  ASSERT_TRUE(replace_file(p, tmp, "first"));
  EXPECT_EQ(*tavrin::read_file(p), "first");
  ASSERT_TRUE(replace_file(p, tmp, "second", 0600));
  EXPECT_EQ(*tavrin::read_file(p), "second");
  EXPECT_EQ(names_in(home.home()), std::vector<std::string>{"index.json"});
  // A temporary that cannot be written leaves the target as it was.
  EXPECT_FALSE(replace_file(p, home.home() / "no" / "index.json.tmp", "third"));
  EXPECT_EQ(*tavrin::read_file(p), "second");
}

// Whatever stands at the temporary's name is replaced, never written through: a link to a
// file, a link to nothing (which would create its target) and a pipe (which would block the
// open until a reader comes).
TEST(FileIo, ReplaceNeverWritesThroughWhatStandsAtTheTemporary) {
  struct Case {
    const char* name;
    void (*plant)(const fs::path& tmp, const fs::path& victim);
    std::optional<std::string> victim_after;  // none: it must not have been made
  };
  const Case cases[] = {
      {"link to a file",
       [](const fs::path& tmp, const fs::path& victim) {
         test::write_file(victim, "keep");
         fs::create_symlink(victim, tmp);
       },
       "keep"},
      {"dangling link",
       [](const fs::path& tmp, const fs::path& victim) { fs::create_symlink(victim, tmp); },
       std::nullopt},
      {"pipe",
       [](const fs::path& tmp, const fs::path&) { ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0); },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::HomeSandbox home;
    const fs::path dir = home.home() / "mods", victim = home.home() / "victim";
    fs::create_directories(dir);
    const fs::path target = dir / "m.jar", tmp = dir / "m.jar.tmp";
    c.plant(tmp, victim);
    ASSERT_TRUE(replace_file(target, tmp, "uploaded"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(test::read_file(target), "uploaded");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"m.jar"});
    if (c.victim_after)
      EXPECT_EQ(test::read_file(victim), *c.victim_after);
    else
      EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
  }

  // What cannot be removed from the way (a folder) fails the write and leaves the target.
  test::HomeSandbox home;
  const fs::path target = home.home() / "launcher.json", tmp = home.home() / "launcher.json.tmp";
  test::write_file(target, "old");
  fs::create_directories(tmp / "inside");
  EXPECT_FALSE(replace_file(target, tmp, "new"));
  EXPECT_EQ(test::read_file(target), "old");
  EXPECT_TRUE(fs::is_directory(tmp / "inside"));
}

// Both ways of swapping: the one-step exchange, and the two renames with a backup for file
// systems that cannot exchange names.
TEST(FileIo, SwapPutsTheFreshFolderInPlaceWhole) {
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "two renames");
    test::HomeSandbox home;
    const fs::path target = home.home() / "cache", fresh = home.home() / "cache.new-1",
                   backup = home.home() / "cache.old";
    test::write_file(target / "a", "old a");
    test::write_file(target / "b", "old b");
    test::write_file(fresh / "a", "new a");
    test::write_file(fresh / "b", "new b");
    ASSERT_TRUE(swap_in_directory(target, fresh, backup, exchange));
    EXPECT_EQ(*tavrin::read_file(target / "a"), "new a");
    EXPECT_EQ(*tavrin::read_file(target / "b"), "new b");
    EXPECT_EQ(names_in(home.home()), std::vector<std::string>{"cache"});
    EXPECT_EQ(names_in(target), (std::vector<std::string>{"a", "b"}));
  }
}

TEST(FileIo, ASwapStoppedBetweenItsRenamesIsTakenCareOfByTheNext) {
  test::HomeSandbox home;
  const fs::path target = home.home() / "cache", fresh = home.home() / "cache.new-2",
                 backup = home.home() / "cache.old";
  // The old folder was moved to the backup, the fresh one never arrived; the target was made
  // again, empty.
  test::write_file(backup / "a", "old a");
  fs::create_directories(target);
  test::write_file(fresh / "a", "new a");
  ASSERT_TRUE(swap_in_directory(target, fresh, backup, false));
  EXPECT_EQ(*tavrin::read_file(target / "a"), "new a");
  EXPECT_EQ(names_in(home.home()), std::vector<std::string>{"cache"});

  // With no target at all the backup is as much the last whole folder: it stays while the
  // fresh one cannot be put in place, and goes once it is.
  fs::remove_all(target);
  test::write_file(backup / "a", "old a");
  EXPECT_FALSE(swap_in_directory(target, home.home() / "cache.new-missing", backup, false));
  EXPECT_EQ(test::read_file(backup / "a"), "old a");
  test::write_file(fresh / "a", "new a");
  ASSERT_TRUE(swap_in_directory(target, fresh, backup, false));
  EXPECT_EQ(*tavrin::read_file(target / "a"), "new a");
  EXPECT_EQ(names_in(home.home()), std::vector<std::string>{"cache"});

  // A backup beside a whole target is a leftover: it goes.
  test::write_file(backup / "a", "older a");
  test::write_file(fresh / "a", "newer a");
  ASSERT_TRUE(swap_in_directory(target, fresh, backup, false));
  EXPECT_EQ(*tavrin::read_file(target / "a"), "newer a");
  EXPECT_EQ(names_in(home.home()), std::vector<std::string>{"cache"});
}

}  // namespace
}  // namespace tavrin
