// Puts a verified update package in place of the running launcher.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tavrin::update {

enum class BundleType {
  AppImage,
  Rpm,
  // APPIMAGE names a file, but the launcher does not run from that image (the variable came
  // from another AppImage): that file is not the launcher's to replace.
  ForeignAppImage,
};

// The package format this build ships in; an AppImage says so through APPIMAGE and APPDIR.
inline constexpr BundleType kShippedBundle = BundleType::Rpm;

struct Installation {
  BundleType type = kShippedBundle;
  std::filesystem::path appimage;  // the file APPIMAGE names, for the two AppImage types
};

// How the running launcher is installed: the AppImage it runs from (running_appimage()), a
// foreign AppImage when APPIMAGE is set otherwise, else the shipped package format.
Installation running_installation();

// Installs the package bytes for `where`. A system package cannot be replaced by the user:
// that fails with the reason.
Result<void, std::string> install_package(const Installation& where, std::string_view package);

// Writes `bytes` to a new file beside `target` with the target's mode, then renames it over
// the target, so a failure at any point leaves the target as it was.
Result<void, std::string> replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tavrin::update
