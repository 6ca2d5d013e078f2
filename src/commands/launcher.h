// Everything the commands reach, built once by the setup hook and owned by the shell for the
// life of the process.
#pragma once

#include <filesystem>

#include "app/app.h"
#include "auth/current_session.h"
#include "commands/context.h"
#include "commands/dispatcher.h"
#include "game/console/console.h"
#include "presence/presence.h"
#include "store/app_state.h"
#include "support/task_pool.h"
#include "update/pending_update.h"

namespace tavrin {

// What the shell lends the commands.
struct ShellServices {
  EventSink& events;
  WindowControl& window;
  Opener& opener;
  Autostart& autostart;
};

class Launcher {
 public:
  Launcher(ShellServices shell, std::filesystem::path store_path, std::filesystem::path data_dir,
           Stored stored);
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  AppContext& context() { return context_; }
  CommandHandler& commands() { return dispatcher_; }
  // Runs the presence task, not awaited; with no thread for it the presence stays off.
  void start_presence(bool discord_presence);

 private:
  Presence presence_;
  CurrentSession current_session_;
  PendingUpdate pending_update_;
  Console console_;
  AppState app_state_;
  AppContext context_;
  TaskPool pool_;
  Dispatcher dispatcher_;
};

}  // namespace tavrin
