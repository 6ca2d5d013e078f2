#include "commands/setup.h"

#include "app/data_paths.h"
#include "commands/startup.h"
#include "desktop/window_handlers.h"
#include "game/console/console_rebuild.h"
#include "store/app_state.h"
#include "store/recent_servers.h"
#include "store/store_file.h"

namespace tavrin {

Result<std::unique_ptr<Launcher>, std::string> setup(SetupHost& host, ShellServices shell, int argc,
                                                     const char* const* argv) {
  // 1. Data paths.
  auto paths = data_paths();
  if (!paths) return fail(paths.error().message());

  // 2. launcher.json; never fails.
  const auto store_path = paths->root / "launcher.json";
  Stored stored = load_store(store_path);

  // 3. The last server the game joined becomes a recent server. A failed save is silent:
  // the next change saves it.
  if (auto server = read_quick_play(paths->quick_play)) {
    if (remember_server(stored, std::move(*server))) (void)save_store(stored, store_path);
  }

  // 4. The presence switch as loaded.
  const bool discord_presence = stored.settings.discord_presence;

  // 5. AppState, with the other states and the commands.
  auto launcher = std::make_unique<Launcher>(shell, store_path, paths->root, std::move(stored));
  AppContext& ctx = launcher->context();

  // 6. The console, rebuilt from the last game log.
  rebuild_console(ctx.console, paths->game_log);

  // 7. The tray.
  WindowControl& window = shell.window;
  if (auto err = host.build_tray(
          {{kTrayOpen, kTrayOpenText}, {kTrayQuit, kTrayQuitText}},
          [&window](const std::string& id) { on_tray_menu_event(window, id); },
          [&window] { on_tray_icon_activated(window); }))
    return fail(*err);

  // 8. The close handler reads keepInTray at each request; then show unless minimised.
  if (host.has_main_window()) {
    AppState* state = &ctx.app_state;
    host.set_close_handler(
        [state] { return on_main_window_close(stored_snapshot(*state).settings.keep_in_tray); });
    if (!has_minimized_flag(argc, argv))
      if (auto err = host.show_main_window()) return fail(*err);
  }

  // 9. The presence task, not awaited. The game's exit refreshes the presence from the
  // supervisor.
  launcher->start_presence(discord_presence);
  return launcher;
}

}  // namespace tavrin
