/*
 * Checks replacing an AppImage on disk and deciding whether the launcher runs from one.
 * install_package gets a bundle type and a path, and the tests then look at content, mode and the
 * folder listing. appimage_of is tested with explicit values, while running_installation reads the
 * process environment, so that test changes real variables. Files live in a HomeSandbox made by
 * each test that needs them.
 */
#include "update/installer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/running_program.h"
#include "fixtures/home_sandbox.h"

namespace tavrin::update {
namespace {

namespace fs = std::filesystem;
using test::HomeSandbox;
using test::read_file;
using test::write_file;

int mode_of(const fs::path& p) {
  // Zeroed first, so a failed stat gives mode 0 instead of garbage. The mask drops the file type
  // and keeps the permission, setuid, setgid and sticky bits.
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting makes the list comparable.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Installer, ReplacesAnAppImageKeepingItsMode) {
  HomeSandbox home;
  auto apps = home.home() / "Apps";
  auto image = apps / "Tavrin.AppImage";
  write_file(image, "old");
  // Each round installs over the result of the last, so the content carries the mode to tell
  // rounds apart. It is printed in decimal: 0755 gives "new bytes 493".
  for (int mode : {0755, 0700, 0750}) {
    ::chmod(image.c_str(), mode);
    auto r = install_package({BundleType::AppImage, image}, "new bytes " + std::to_string(mode));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(image), "new bytes " + std::to_string(mode));
    EXPECT_EQ(mode_of(image), mode);
    // Also proves that no temporary file stays beside the image.
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Tavrin.AppImage"});
  }
}

TEST(Installer, ReplacesTheFileALinkPointsAt) {
  HomeSandbox home;
  auto image = home.home() / "Apps" / "Tavrin.AppImage";
  write_file(image, "old");
  auto link = home.home() / "tavrin";
  fs::create_symlink(image, link);
  // The path given is the link: its target must get the new content while the link itself
  // survives, so a plain rename over the given path would fail here.
  ASSERT_TRUE(install_package({BundleType::AppImage, link}, "new").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(image), "new");
}

TEST(Installer, FailsWithoutTouchingAnything) {
  HomeSandbox home;
  auto dir = home.home() / "Apps";
  // A folder with an AppImage name exists on disk, so it gets past a mere existence check and must
  // be refused for its type.
  fs::create_directories(dir / "folder.AppImage");
  struct Case {
    fs::path where;
    std::string error;
  } cases[] = {
      {dir / "missing.AppImage", (dir / "missing.AppImage").string() +
                                     " introuvable : No such file or directory (os error 2)"},
      {dir / "folder.AppImage", (dir / "folder.AppImage").string() + " n'est pas un fichier"},
      {"relative.AppImage", "APPIMAGE ne donne pas un chemin absolu : « relative.AppImage »"},
  };
  for (const auto& c : cases) {
    auto r = install_package({BundleType::AppImage, c.where}, "new");
    ASSERT_FALSE(r.ok()) << c.where;
    EXPECT_EQ(r.error(), c.error);
  }
  // The missing path must not have been created by the failed attempt.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"folder.AppImage"});

  auto r = install_package({BundleType::Rpm, {}}, "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "le launcher a été installé par un paquet RPM du système ; mets-le à jour avec le "
            "gestionnaire de paquets de ta distribution");
}

// An AppImage's runtime sets APPIMAGE (its file) and APPDIR (where it is mounted) for every
// program it starts, so both say something about this launcher only when APPDIR holds it.
TEST(Installer, AnAppImageCountsOnlyWhenTheLauncherRunsFromIt) {
  HomeSandbox home;
  const fs::path mount = home.home() / ".mount_Tavrin";
  const fs::path exe = mount / "usr" / "bin" / "tavrin-launcher";
  write_file(exe, "");
  fs::create_directories(home.home() / ".mount_Tavrin2");
  // Names the same folder as `mount` by another path, so comparing APPDIR with the program's path
  // as plain text would miss it.
  fs::create_symlink(mount, home.home() / "mount-link");
  // The rows below keep pointers into this string, so it has to outlive them.
  const std::string image = "/opt/Tavrin.AppImage";
  struct Case {
    const char* what;
    const char* appimage;
    std::string appdir;
    bool ours;
  } cases[] = {
      {"running from the image", image.c_str(), mount.string(), true},
      {"APPDIR through a link", image.c_str(), (home.home() / "mount-link").string(), true},
      {"no APPDIR", image.c_str(), "", false},
      {"APPDIR of another image", image.c_str(), (home.home() / ".mount_Tavrin2").string(), false},
      {"APPDIR a prefix of the folder name", image.c_str(), (home.home() / ".mount_Tavri").string(),
       false},
      {"APPDIR missing on disk", image.c_str(), (home.home() / "gone").string(), false},
      {"no APPIMAGE", nullptr, mount.string(), false},
      {"empty APPIMAGE", "", mount.string(), false},
      {"relative APPIMAGE", "Tavrin.AppImage", mount.string(), false},
      {"APPIMAGE not UTF-8", "/opt/\xff.AppImage", mount.string(), false},
  };
  for (const auto& c : cases) {
    // An empty `appdir` in the table means an unset variable and is passed as null. APPIMAGE goes
    // through unchanged, which keeps its null and empty rows distinct.
    auto found =
        appimage_of(c.appimage, c.appdir.empty() ? nullptr : c.appdir.c_str(), exe.string());
    EXPECT_EQ(found.has_value(), c.ours) << c.what;
    if (found) {
      EXPECT_EQ(*found, image) << c.what;
    }
  }
}

TEST(Installer, FindsTheRunningInstallation) {
  const char* saved = std::getenv("APPIMAGE");
  // Copied because the pointer from getenv may no longer be valid after the setenv below.
  std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  // The running program is this test binary, so its own folder serves as the AppImage mount.
  const std::string here = fs::read_symlink("/proc/self/exe").parent_path().string();
  setenv("APPIMAGE", "/opt/Tavrin.AppImage", 1);
  setenv("APPDIR", here.c_str(), 1);
  auto i = running_installation();
  EXPECT_EQ(i.type, BundleType::AppImage);
  EXPECT_EQ(i.appimage, fs::path("/opt/Tavrin.AppImage"));
  // The variable came from another AppImage: its file is named, never replaced.
  unsetenv("APPDIR");
  i = running_installation();
  EXPECT_EQ(i.type, BundleType::ForeignAppImage);
  EXPECT_EQ(i.appimage, fs::path("/opt/Tavrin.AppImage"));
  auto r = install_package(i, "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "le launcher ne s'exécute pas depuis l'AppImage « /opt/Tavrin.AppImage » que désigne "
            "la variable APPIMAGE (héritée d'un autre programme) : ce fichier n'est pas remplacé");
  // An empty APPIMAGE counts like an unset one, and both fall back to Rpm.
  setenv("APPIMAGE", "", 1);
  EXPECT_EQ(running_installation().type, BundleType::Rpm);
  unsetenv("APPIMAGE");
  EXPECT_EQ(running_installation().type, BundleType::Rpm);
  // The variable is already unset here, so only an earlier value needs putting back.
  if (old) setenv("APPIMAGE", old->c_str(), 1);
}

}  // namespace
}  // namespace tavrin::update
