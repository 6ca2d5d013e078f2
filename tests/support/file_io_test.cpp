#include "support/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace tavrin
