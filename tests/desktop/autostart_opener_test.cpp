// The login-autostart entry and the opener, against a throwaway home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "desktop/autostart.h"
#include "desktop/opener.h"
#include "fixtures/child_role.h"
#include "fixtures/eventually.h"
#include "fixtures/home_sandbox.h"

namespace tavrin {
namespace {

using test::HomeSandbox;
using test::read_file;
using test::write_file;

TEST(Autostart, EnableWritesTheExactEntryAndDisableRemovesIt) {
  HomeSandbox sandbox;
  // enable() creates the autostart folder but not .config, which has to be there already.
  std::filesystem::create_directories(sandbox.home() / ".config");
  DesktopAutostart a("Tavrin Launcher", "/opt/tavrin/tavrin-launcher", {"--minimized"});
  auto file = sandbox.home() / ".config/autostart/Tavrin Launcher.desktop";
  EXPECT_FALSE(a.is_enabled());
  EXPECT_EQ(a.enable(), std::nullopt);
  // Compared byte for byte: the comment has no space before "startup" and the file ends without a
  // line break.
  EXPECT_EQ(read_file(file),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tavrin Launcher\n"
            "Comment=Tavrin Launcherstartup script\nExec=/opt/tavrin/tavrin-launcher --minimized\n"
            "StartupNotify=false\nTerminal=false");
  EXPECT_TRUE(a.is_enabled());
  EXPECT_EQ(a.enable(), std::nullopt);  // replaces the file whole
  EXPECT_EQ(a.disable(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(a.disable(), std::nullopt);  // already gone: still success
}

// A bare home has no .config. enable() reports error 2, ENOENT, and must not create the folder on
// the way.
TEST(Autostart, EnableNeedsTheConfigFolder) {
  HomeSandbox sandbox;
  DesktopAutostart a("Tavrin Launcher", "/opt/tavrin/tavrin-launcher", {"--minimized"});
  auto err = a.enable();
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("(os error 2)"), std::string::npos) << *err;
  EXPECT_FALSE(std::filesystem::exists(sandbox.home() / ".config"));
}

TEST(Autostart, EveryKilledEnableLeavesAWholeEntry) {
  HomeSandbox sandbox;
  std::filesystem::create_directories(sandbox.home() / ".config");
  // Two launchers at other paths write entries of other lengths under the same name.
  DesktopAutostart a("Tavrin Launcher", "/opt/tavrin/tavrin-launcher", {"--minimized"});
  DesktopAutostart b("Tavrin Launcher", "/home/jo/Mes Jeux/Tavrin Launcher.AppImage",
                     {"--minimized"});
  auto file = sandbox.home() / ".config/autostart/Tavrin Launcher.desktop";
  ASSERT_EQ(a.enable(), std::nullopt);
  // Runs until it is killed and returns only if a save fails. Alternating two entries means that
  // each save replaces a text of another length.
  const auto save_loop = [&] {
    for (;;)
      if (a.enable() || b.enable()) return 1;
  };
  test::kill_during_saves(save_loop, 200, std::chrono::microseconds(5000), [&](int round) {
    const auto text = read_file(file);
    // A file cut short, or a short entry written over a longer one, would equal neither text.
    ASSERT_TRUE(text == a.entry_text() || text == b.entry_text())
        << "round " << round << ": " << text.size() << " bytes";
  });
}

// Two layers of escaping meet here. Inside quotes Exec wants a backslash before $ and ", and the
// file format doubles each backslash, so /opt/a$b/l gets two of them before the $. A percent sign
// starts a field code and is doubled instead, which needs no quotes.
TEST(Autostart, ProgramPathsWithReservedCharactersAreQuoted) {
  struct Case {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/usr/bin/tavrin-launcher", "/usr/bin/tavrin-launcher --minimized"},
      {"/home/jo/Mes Jeux/Tavrin Launcher.AppImage",
       "\"/home/jo/Mes Jeux/Tavrin Launcher.AppImage\" --minimized"},
      {"/opt/a$b/l", "\"/opt/a\\\\$b/l\" --minimized"},
      {"/opt/a\"q/l", "\"/opt/a\\\\\"q/l\" --minimized"},
      {"/opt/100%/l", "/opt/100%%/l --minimized"},
      {"/opt/x'y/l", "\"/opt/x'y/l\" --minimized"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(desktop_exec_line(c.program, {"--minimized"}), c.exec) << c.program;
}

TEST(Autostart, ProgramPathComesFromAppImageWhenValid) {
  // APPDIR is set to this program's own folder, so that the test looks as if it ran from inside
  // the image.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  ::setenv("APPDIR", std::filesystem::path(exe).parent_path().c_str(), 1);
  ::setenv("APPIMAGE", "/home/jo/Tavrin.AppImage", 1);
  EXPECT_EQ(autostart_program_path(), "/home/jo/Tavrin.AppImage");
  ::setenv("APPIMAGE", "/home/jo/\xff.AppImage", 1);
  // The byte 0xff cannot occur in UTF-8; such a path is passed over for the program's real one.
  EXPECT_EQ(autostart_program_path(), exe);
  // Inherited from another AppImage: the launcher does not run from that image.
  ::setenv("APPIMAGE", "/home/jo/Other.AppImage", 1);
  ::unsetenv("APPDIR");
  EXPECT_EQ(autostart_program_path(), exe);
  ::unsetenv("APPIMAGE");
  EXPECT_EQ(autostart_program_path(), exe);
}

TEST(Opener, HandsTheTargetToXdgOpenAsOneArgument) {
  HomeSandbox sandbox;
  auto bin = sandbox.home() / "bin";
  auto record = sandbox.home() / "opened.txt";
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > " + record.string() + ".tmp\nmv " +
                                   record.string() + ".tmp " + record.string() + "\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  DesktopOpener opener;
  // A shell would expand these substitutions and split at the space; the text has to arrive
  // unchanged.
  const std::string target = "/home/jo/Mes Jeux/$(rm -rf x);`id`";
  EXPECT_EQ(opener.open(target), std::nullopt);
  std::string got;
  // The handler runs detached; wait for its record to appear.
  test::eventually(
      [&] {
        got = read_file(record);
        return !got.empty();
      },
      std::chrono::seconds(4));
  EXPECT_EQ(got, target + "|");
  // xdg-open would take a target with a leading dash as an option, so it is refused before
  // anything starts.
  EXPECT_TRUE(opener.open("--help").has_value());
  ::setenv("PATH", sandbox.home().c_str(), 1);
  EXPECT_TRUE(opener.open("https://tavringames.fr").has_value());  // no xdg-open at all
  ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace tavrin
