#include "commands/setup.h"

#include "commands/startup.h"
#include "desktop/window_handlers.h"
#include "store/app_state.h"
#include "store/recent_servers.h"
#include "store/store_file.h"

namespace tavrin {

Result<void, std::string> setup(SetupHost& host, const SetupParts& parts, int argc,
                                const char* const* argv, AppContext& ctx,
                                std::unique_ptr<AppState>& app_state) {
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

  // 5. AppState.
  app_state = std::make_unique<AppState>(store_path, paths->root, std::move(stored));
  ctx.app_state = app_state.get();

  // 6. The console, rebuilt from the last game log.
  if (parts.rebuild_console) parts.rebuild_console(*paths, ctx);

  // 7. The tray.
  WindowControl& window = host.window();
  if (auto err = host.build_tray(
          {{kTrayOpen, kTrayOpenText}, {kTrayQuit, kTrayQuitText}},
          [&window](const std::string& id) { on_tray_menu_event(window, id); },
          [&window] { on_tray_icon_activated(window); }))
    return fail(*err);

  // 8. The close handler reads keepInTray at each request; then show unless minimised.
  if (host.has_main_window()) {
    AppState* state = app_state.get();
    host.set_close_handler(
        [state] { return on_main_window_close(stored_snapshot(*state).settings.keep_in_tray); });
    if (!has_minimized_flag(argc, argv))
      if (auto err = host.show_main_window()) return fail(*err);
  }

  // 9. The game's exit.
  host.listen("game-exited", [handler = parts.on_game_exited](const std::string& payload) {
    if (handler) handler(payload);
  });

  // 10. The presence task, not awaited.
  if (parts.start_presence) parts.start_presence(ctx, discord_presence);
  return {};
}

}  // namespace tavrin
