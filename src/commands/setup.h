// The setup hook: turns the data directory into the launcher's live state once the event
// loop is ready and window `main` exists (hidden).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "commands/launcher.h"
#include "support/result.h"

namespace tavrin {

// What the hook needs of the shell.
class SetupHost {
 public:
  virtual ~SetupHost() = default;
  struct MenuItem {
    std::string id, text;
  };
  // Builds the tray icon with its menu; menu activations go to `on_item`, a primary click on
  // the icon to `on_activate`. Error text on failure.
  virtual std::optional<std::string> build_tray(std::vector<MenuItem> items,
                                                std::function<void(const std::string&)> on_item,
                                                std::function<void()> on_activate) = 0;
  virtual bool has_main_window() = 0;
  // `veto` answers each close request of window `main`: true keeps the window (hidden).
  virtual void set_close_handler(std::function<bool()> veto) = 0;
  // Shows window `main` (no unminimise, no focus). Error text on failure.
  virtual std::optional<std::string> show_main_window() = 0;
};

// Runs the hook: the launcher's states and commands over the shell's services, with the tray,
// the close handler and the presence task started.
Result<std::unique_ptr<Launcher>, std::string> setup(SetupHost& host, ShellServices shell, int argc,
                                                     const char* const* argv);

}  // namespace tavrin
