/*
 * Checks the memory figures and Java version that the launcher reports about the machine. The
 * lower steps are tested alone first, on fixed numbers, a made-up meminfo and release texts. The
 * JSON reply is then built from a sandbox's data paths, so that it shows those steps joined
 * together.
 */
#include "app/system_info.h"

#include <gtest/gtest.h>

#include "fixtures/home_sandbox.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::write_file;

TEST(SystemInfo, MemoryRoundingAndAutomaticHeap) {
  struct Case {
    std::uint64_t total_mib, total_gb, heap_mib, auto_gb;
  };
  // The total is rounded to the nearest GB: 1535 MiB gives 1 and 1536 gives 2. The heap is a
  // quarter of the total, rounded down and held between 2048 and 6144 MiB, so 8195 stays at 2048
  // while 8196 gives 2049. The automatic GB figure rounds that heap down: 15890 gives 3972 MiB,
  // hence 3.
  const Case cases[] = {
      {0, 0, 2048, 2},      {1536, 2, 2048, 2},   {1535, 1, 2048, 2},   {8195, 8, 2048, 2},
      {8196, 8, 2049, 2},   {12000, 12, 3000, 2}, {15890, 16, 3972, 3}, {16000, 16, 4000, 3},
      {16384, 16, 4096, 4}, {24576, 24, 6144, 6}, {65536, 64, 6144, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total_mib);
    EXPECT_EQ(total_memory_gb(c.total_mib), c.total_gb);
    EXPECT_EQ(auto_heap_mib(c.total_mib), c.heap_mib);
    EXPECT_EQ(auto_memory_gb(c.total_mib), c.auto_gb);
  }
}

TEST(SystemInfo, TotalMemoryFromMeminfo) {
  test::HomeSandbox sandbox;
  struct Case {
    const char* text;  // null: no file
    std::uint64_t mib;
  };
  // kB are divided by 1024 and rounded down: 16271452 gives 15890 and 2047 gives 1. The line may
  // stand anywhere, and a missing or unreadable amount counts as 0.
  const Case cases[] = {
      {"MemTotal:       16271452 kB\nMemFree:         1000 kB\n", 15890},
      {"MemFree:  1000 kB\nMemTotal: 2047 kB\n", 1},
      {"MemFree:  1000 kB\n", 0},
      {"MemTotal: lots\n", 0},
      {nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no file");
    const fs::path p = sandbox.home() / "meminfo";
    // Removes the previous case's file, without which the null case would read it again.
    fs::remove(p);
    if (c.text) write_file(p, c.text);
    EXPECT_EQ(total_memory_mib_from(p), c.mib);
  }
  EXPECT_GT(total_memory_mib(), 0u);
}

TEST(SystemInfo, JavaVersionFromReleaseText) {
  struct Case {
    const char* text;
    std::optional<std::string> version;
  };
  // The first line that starts with the exact key wins; a leading space or another case does not
  // match. Quotes are stripped from both ends however many there are, but one inside stays, so
  // "1"2" gives 1"2. An empty value is still a version, unlike a missing line.
  const Case cases[] = {
      {"IMPLEMENTOR=\"x\"\nJAVA_VERSION=\"21.0.5\"\nOS_NAME=Linux\n", "21.0.5"},
      {"JAVA_VERSION=21\n", "21"},
      {"JAVA_VERSION=\"\"", ""},
      {"JAVA_VERSION=\"\"17\"\"\r\n", "17"},
      {"JAVA_VERSION=\"1\"2\"", "1\"2"},
      {"JAVA_VERSION=\"21\"\r\nJAVA_VERSION=\"22\"", "21"},
      {" JAVA_VERSION=\"21\"\n", std::nullopt},
      {"java_version=21\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(java_version_from_release(c.text), c.version);
  }
}

TEST(SystemInfo, InstalledJavaVersionSearch) {
  test::HomeSandbox sandbox;
  const fs::path runtimes = sandbox.data_root() / "runtimes";
  EXPECT_EQ(installed_java_version(runtimes), std::nullopt);
  fs::create_directories(runtimes / "empty");
  EXPECT_EQ(installed_java_version(runtimes), std::nullopt);

  // The first candidate has no version line, the second does.
  write_file(runtimes / "bundle" / "release", "OS_NAME=Darwin\n");
  write_file(runtimes / "bundle" / "jre.bundle/Contents/Home/release", "JAVA_VERSION=\"17.0.9\"\n");
  EXPECT_EQ(installed_java_version(runtimes), "17.0.9");

  // A file that is not UTF-8 text is passed over.
  fs::remove_all(runtimes / "bundle");
  // 0xE9 followed by a quote is not valid UTF-8, and the whole file is refused for it although its
  // JAVA_VERSION line is readable.
  write_file(runtimes / "latin1" / "release", "JAVA_VERSION=\"21\"\nNAME=\"caf\xe9\"\n");
  EXPECT_EQ(installed_java_version(runtimes), std::nullopt);
}

TEST(SystemInfo, ReplyFromDataPaths) {
  test::HomeSandbox sandbox;
  auto paths = data_paths();
  ASSERT_TRUE(paths.ok());
  EXPECT_EQ(
      system_info_reply(*paths, 15890),
      R"({"totalMemoryGb":16,"autoMemoryGb":3,"java":null,"launcher":"0.3.0","store":false})");
  write_file(paths->runtimes / "java-runtime-delta" / "release", "JAVA_VERSION=\"21.0.5\"\n");
  EXPECT_EQ(
      system_info_reply(*paths, 0),
      R"({"totalMemoryGb":0,"autoMemoryGb":2,"java":"21.0.5","launcher":"0.3.0","store":false})");
  auto whole = system_info();
  ASSERT_TRUE(whole.ok());
  // The memory figures depend on the machine running the test, so only the end of the reply is
  // compared.
  EXPECT_NE(whole->find(R"("java":"21.0.5","launcher":"0.3.0","store":false})"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
