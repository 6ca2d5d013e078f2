// The login-autostart entry: a freedesktop desktop file in ~/.config/autostart.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/running_program.h"

namespace tavrin {

// The Exec value for a program and its arguments, each argument quoted as desktop entries
// require when it holds a reserved character (a path with blanks still starts).
std::string desktop_exec_line(const std::string& program, const std::vector<std::string>& args);

class DesktopAutostart : public Autostart {
 public:
  DesktopAutostart(std::string app_name, std::string program, std::vector<std::string> args);

  std::optional<std::string> enable() override;
  std::optional<std::string> disable() override;
  bool is_enabled() override;

  // The file's exact content (no line feed after the last line).
  std::string entry_text() const;
  // ~/.config/autostart/<app name>.desktop; nullopt without a home directory.
  std::optional<std::filesystem::path> entry_path() const;

 private:
  std::string app_name_;
  std::string program_;
  std::vector<std::string> args_;
};

// The program path to register: the AppImage the launcher runs from (running_appimage()),
// else the running executable.
std::string autostart_program_path();

}  // namespace tavrin
