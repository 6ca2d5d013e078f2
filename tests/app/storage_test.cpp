/*
 * Measures and cleans a data directory built in a sandbox home. The tests write files of known
 * sizes, set their modification times, then compare the totals of measure_storage, removable_files
 * and clean_storage with sums worked out by hand. Sizes differ within a test where a wrong total
 * should point to the folder that caused it.
 */
#include "app/storage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fixtures/home_sandbox.h"

namespace tavrin {
namespace {
namespace fs = std::filesystem;

// Sets a file's modification time to `age` seconds (plus `extra_ns`) before `now`.
void age_file(const fs::path& p, time_t age, long extra_ns = 0, struct timespec now = {}) {
  // A zero tv_sec, the default, means no time was given, so the real clock is read. Callers that
  // need several files aged from the same instant pass their own.
  if (now.tv_sec == 0) clock_gettime(CLOCK_REALTIME, &now);
  struct timespec times[2];
  times[0] = now;
  times[1].tv_sec = now.tv_sec - age;
  times[1].tv_nsec = now.tv_nsec - extra_ns;
  // Borrows a second when the subtraction goes below zero: 2,000,000 ns less 5,000,000 gives
  // -3,000,000, stored as 997,000,000 with one second less. utimensat rejects a negative
  // nanosecond field.
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000L;
    times[1].tv_sec -= 1;
  }
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

class StorageTest : public ::testing::Test {
 protected:
  test::HomeSandbox home;
  // Initialised from home, so it must stay declared after it.
  fs::path root = home.data_root();
};

TEST_F(StorageTest, MissingDataDirectoryMeasuresZero) {
  auto u = measure_storage(root);
  ASSERT_EQ(u.parts.size(), 6u);
  for (const auto& p : u.parts) EXPECT_EQ(p.bytes, 0u);
  EXPECT_EQ(u.reclaimable, 0u);
  EXPECT_EQ(u.to_json(),
            "{\"parts\":[{\"id\":\"assets\",\"label\":\"Ressources du jeu\",\"bytes\":0},"
            "{\"id\":\"java\",\"label\":\"Java\",\"bytes\":0},"
            "{\"id\":\"minecraft\",\"label\":\"Minecraft et bibliothèques\",\"bytes\":0},"
            "{\"id\":\"mods\",\"label\":\"Mods\",\"bytes\":0},"
            "{\"id\":\"worlds\",\"label\":\"Mondes solo\",\"bytes\":0},"
            "{\"id\":\"screenshots\",\"label\":\"Captures d'écran\",\"bytes\":0}],"
            "\"reclaimable\":0,\"gameDir\":\"" +
                (root / "game").string() + "\"}");
}

TEST_F(StorageTest, PartsSumTheirFoldersAndNeverFollowLinks) {
  // Several folders feed one part: libraries, versions and natives give 10 + 5 + 1 = 16 for
  // minecraft, and personal-mods and game/mods give 3 + 4 = 7 for mods.
  test::write_file(root / "libraries/a.jar", std::string(10, 'x'));
  test::write_file(root / "versions/1/1.jar", std::string(5, 'x'));
  test::write_file(root / "natives/n.so", std::string(1, 'x'));
  test::write_file(root / "runtimes/j/bin/java", std::string(7, 'x'));
  // Following this link would add the jar's 10 bytes to java's 7, and the folder link below would
  // add them again.
  fs::create_symlink(root / "libraries/a.jar", root / "runtimes/j/link");
  fs::create_directory_symlink(root / "libraries", root / "runtimes/j/dirlink");
  test::write_file(root / "personal-mods/p.jar", std::string(3, 'x'));
  test::write_file(root / "game/mods/m.jar", std::string(4, 'x'));
  test::write_file(root / "game/saves/w/level.dat", std::string(2, 'x'));
  auto u = measure_storage(root);
  EXPECT_EQ(u.parts[1].bytes, 7u);   // java: the links add nothing
  EXPECT_EQ(u.parts[2].bytes, 16u);  // minecraft
  EXPECT_EQ(u.parts[3].bytes, 7u);   // mods
  EXPECT_EQ(u.parts[4].bytes, 2u);   // worlds
}

TEST_F(StorageTest, CleanUpAgeAndNameRules) {
  // 14 days of 86,400 seconds.
  const time_t day14 = 1209600;
  struct Case {
    const char* rel;
    time_t age;
    long extra_ns;
    bool removable;
  };
  // A file must be strictly older than 14 days: the exact age stays, 5 ms more goes. The name
  // latest.log is kept at any age, but only when it matches whole and in the same case, so
  // Latest.log and latest.log.gz go. A negative age puts the time an hour ahead, which counts as
  // young.
  const Case cases[] = {
      {"logs/exact.log", day14, 0, false},
      {"logs/older.log", day14 + 1, 0, true},
      {"logs/fraction.log", day14, 5000000, true},
      {"logs/latest.log", day14 * 10, 0, false},
      {"game/logs/latest.log", day14 * 10, 0, false},
      {"game/logs/Latest.log", day14 * 10, 0, true},
      {"game/logs/latest.log.gz", day14 * 10, 0, true},
      {"game/crash-reports/crash.txt", day14 * 2, 0, true},
      {"game/crash-reports/new.txt", 10, 0, false},
      {"logs/future.log", -3600, 0, false},
  };
  // One instant serves both to age the files and to list them, so exact.log is exactly at the
  // limit in the first check.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t expected = 0;
  for (const auto& c : cases) {
    test::write_file(root / c.rel, std::string(100, 'x'));
    age_file(root / c.rel, c.age, c.extra_ns, now);
    if (c.removable) expected += 100;
  }
  // A sub-folder and a link to an old file are never removed.
  test::write_file(root / "logs/sub/old.log", "x");
  // Aged after the file inside is written, since adding an entry renews a folder's own time.
  age_file(root / "logs/sub", day14 * 3);
  fs::create_symlink(root / "logs/older.log", root / "logs/link.log");

  std::uint64_t listed = 0;
  for (const auto& f : removable_files(root, now)) listed += f.size;
  // Five removable cases of 100 bytes make 500; the cleaning below frees 600 because exact.log has
  // crossed the limit by then.
  EXPECT_EQ(listed, expected);
  // Against the real clock a moment later, the file aged exactly 14 days is over the limit.
  EXPECT_EQ(clean_storage(root), expected + 100);
  for (const auto& c : cases)
    EXPECT_EQ(fs::exists(root / c.rel), !c.removable && std::string(c.rel) != "logs/exact.log")
        << c.rel;
  EXPECT_TRUE(fs::exists(root / "logs/sub/old.log"));
  EXPECT_TRUE(fs::is_symlink(root / "logs/link.log"));
  EXPECT_EQ(clean_storage(root), 0u);
}

TEST_F(StorageTest, FailedDeletionIsSkipped) {
  test::write_file(root / "logs/a.log", std::string(10, 'x'));
  test::write_file(root / "game/logs/b.log", std::string(20, 'x'));
  age_file(root / "logs/a.log", 1209600 * 2);
  age_file(root / "game/logs/b.log", 1209600 * 2);
  // Deleting an entry needs write permission on its folder, so a.log can still be read and
  // measured but not removed. The 20 bytes of b.log are freed and the 10 of a.log stay
  // reclaimable.
  chmod((root / "logs").c_str(), 0555);
  if (geteuid() != 0) {
    EXPECT_EQ(clean_storage(root), 20u);
    EXPECT_EQ(measure_storage(root).reclaimable, 10u);
  } else {
    // Root ignores folder permissions: the cleaning runs in a child as an unprivileged user
    // that owns the tree.
    constexpr uid_t kNobody = 65534;
    // lchown changes a link itself and not its target, so nothing outside the tree changes owner.
    for (const auto& e : fs::recursive_directory_iterator(home.home()))
      ASSERT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
    ASSERT_EQ(chown(home.home().c_str(), kNobody, kNobody), 0);
    // The group is dropped before the user, as setgid would no longer be allowed afterwards. Exit
    // code 2 means the switch failed and 1 means the sizes were wrong.
    EXPECT_EXIT(
        {
          if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
          const bool ok = clean_storage(root) == 20u && measure_storage(root).reclaimable == 10u;
          _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  EXPECT_TRUE(fs::exists(root / "logs/a.log"));
  EXPECT_FALSE(fs::exists(root / "game/logs/b.log"));
  // Gives write permission back so that the tree can be deleted.
  chmod((root / "logs").c_str(), 0755);
}

}  // namespace
}  // namespace tavrin
