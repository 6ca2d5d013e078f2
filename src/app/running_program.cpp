/*
 * Finds the AppImage the launcher runs from by checking two environment variables against the path
 * of the running executable.
 */
#include "app/running_program.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/text.h"

namespace tavrin {

namespace fs = std::filesystem;

std::string running_executable_path() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::optional<std::string> appimage_of(const char* appimage, const char* appdir,
                                       const std::string& executable) {
  // An unset variable arrives as null, so this test must come before any string or path is built
  // from the pointers.
  if (!appimage || !*appimage || !appdir || !*appdir || executable.empty()) return std::nullopt;
  const std::string image(appimage);
  if (!valid_utf8(image) || image.front() != '/') return std::nullopt;
  std::error_code ec;
  // Both paths are resolved before the comparison, so a symbolic link in either cannot hide a
  // match.
  const fs::path mount = fs::canonical(appdir, ec);
  if (ec) return std::nullopt;
  const fs::path exe = fs::weakly_canonical(executable, ec);
  if (ec) return std::nullopt;
  // Inside by whole path segments: /tmp/.mount_ab does not hold /tmp/.mount_abc/usr/bin/x.
  auto [m, e] = std::mismatch(mount.begin(), mount.end(), exe.begin(), exe.end());
  // The whole mount path must be matched and something must remain after it: the mount folder
  // itself does not count as an executable inside it.
  if (m != mount.end() || e == exe.end()) return std::nullopt;
  return image;
}

std::optional<std::string> running_appimage() {
  return appimage_of(std::getenv("APPIMAGE"), std::getenv("APPDIR"), running_executable_path());
}

}  // namespace tavrin
