/*
 * Works out the launcher's data folders from different homes and compares them with the expected
 * tree. Each test picks a home, through the HOME variable or as a direct argument, then checks the
 * paths or the error that come back. HOME belongs to the whole process, so a test that changes it
 * first declares a sandbox or guard object.
 */
#include "app/data_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures/home_sandbox.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Restores HOME on scope exit, whatever the test did to it.
class HomeGuard {
 public:
  HomeGuard() {
    // An unset HOME leaves old_ empty, which the destructor answers with unsetenv rather than an
    // empty value.
    if (const char* h = std::getenv("HOME")) old_ = h;
  }
  ~HomeGuard() {
    if (old_)
      setenv("HOME", old_->c_str(), 1);
    else
      unsetenv("HOME");
  }

 private:
  std::optional<std::string> old_;
};

TEST(DataPaths, LayoutUnderHomeWithoutTouchingDisk) {
  test::HomeSandbox sandbox;
  // Not created here, so the exists() check after the call shows that computing the paths makes no
  // folder.
  const fs::path home = sandbox.home() / "not-yet";
  setenv("HOME", home.c_str(), 1);
  auto p = data_paths();
  ASSERT_TRUE(p.ok());
  const fs::path root = home / ".tavrinlauncher";
  EXPECT_EQ(p->root, root);
  EXPECT_EQ(p->libraries, root / "libraries");
  EXPECT_EQ(p->assets, root / "assets");
  EXPECT_EQ(p->versions, root / "versions");
  EXPECT_EQ(p->runtimes, root / "runtimes");
  EXPECT_EQ(p->natives, root / "natives");
  EXPECT_EQ(p->logs, root / "logs");
  EXPECT_EQ(p->game_log, root / "logs" / "game-output.log");
  EXPECT_EQ(p->manifest, root / "manifest");
  EXPECT_EQ(p->game, root / "game");
  EXPECT_EQ(p->mods, root / "game" / "mods");
  EXPECT_EQ(p->personal_mods, root / "personal-mods");
  EXPECT_EQ(p->quick_play, root / "quick-play.json");
  EXPECT_FALSE(fs::exists(home));
  auto again = data_paths();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*p, *again);
}

TEST(DataPaths, EmptyOrUnsetHomeFallsBackToPasswordDatabase) {
  HomeGuard guard;
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // Built before data_paths() runs, because getpwuid returns storage that a later lookup may
  // overwrite.
  const fs::path expected = fs::path(pw->pw_dir) / ".tavrinlauncher";
  for (bool unset : {false, true}) {
    SCOPED_TRACE(unset ? "unset" : "empty");
    if (unset)
      unsetenv("HOME");
    else
      setenv("HOME", "", 1);
    auto p = data_paths();
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->root, expected);
  }
}

TEST(DataPaths, NoHomeIsUnknownPathIoError) {
  // nullopt stands for a home that could not be found at all, so there is no root to build on.
  auto p = data_paths_in(std::nullopt);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().kind(), Error::Kind::Io);
  EXPECT_EQ(p.error().message(), "Erreur disque : unknown path");
}

}  // namespace
}  // namespace tavrin
