// Where the running launcher comes from: its executable, and the AppImage it runs from.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

// The file of the running program (/proc/self/exe); empty when it cannot be read.
std::string running_executable_path();

// The AppImage the launcher runs from. An AppImage's runtime names its file in APPIMAGE and
// the folder where it is mounted in APPDIR, and every program started from it inherits both:
// a launcher started from a terminal of another AppImage would take that program for its own.
// So APPIMAGE counts only when it is an absolute path in valid UTF-8 and APPDIR holds the
// running executable. None otherwise.
std::optional<std::string> running_appimage();

// The rule of running_appimage() for given values (either variable may be absent).
std::optional<std::string> appimage_of(const char* appimage, const char* appdir,
                                       const std::string& executable);

}  // namespace tavrin
