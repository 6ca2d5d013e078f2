// The setup hook: turns the data directory into the launcher's live state once the event
// loop is ready and window `main` exists (hidden).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/data_paths.h"
#include "commands/context.h"
#include "support/result.h"

namespace tavrin {

class AppState;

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
  // A native listener of an event the core emits; never removed.
  virtual void listen(const std::string& event,
                      std::function<void(const std::string&)> handler) = 0;
  virtual WindowControl& window() = 0;
};

// The parts that other modules provide; each may be left empty.
struct SetupParts {
  // Rebuilds the in-app console from the game log and registers it in the context.
  std::function<void(const DataPaths&, AppContext&)> rebuild_console;
  // Handles "game-exited" (the Discord presence refresh).
  std::function<void(const std::string& payload_json)> on_game_exited;
  // Starts the Discord presence task, not awaited.
  std::function<void(AppContext&, bool discord_presence)> start_presence;
};

// Runs the hook. On success `app_state` holds the launcher state, registered in `ctx`.
Result<void, std::string> setup(SetupHost& host, const SetupParts& parts, int argc,
                                const char* const* argv, AppContext& ctx,
                                std::unique_ptr<AppState>& app_state);

}  // namespace tavrin
