/*
 * Builds the launcher's states, joins them in one context for the commands, and starts the
 * presence task on the commands' thread pool.
 */
#include "commands/launcher.h"

#include <cstdio>

namespace tavrin {

// Members are built in declaration order and destroyed in reverse, so the context refers to
// existing states and pool_ goes before the states its tasks use.
Launcher::Launcher(ShellServices shell, std::filesystem::path store_path,
                   std::filesystem::path data_dir, Stored stored)
    : app_state_(std::move(store_path), std::move(data_dir), std::move(stored)),
      context_{.app_state = app_state_,
               .console = console_,
               .current_session = current_session_,
               .pending_update = pending_update_,
               .presence = presence_,
               .events = shell.events,
               .window = shell.window,
               .opener = shell.opener,
               .autostart = shell.autostart},
      dispatcher_(context_, pool_) {}

void Launcher::start_presence(bool discord_presence) {
  Presence* presence = &presence_;
  const auto no_thread = [] {
    std::fprintf(stderr, "[launcher] présence Discord non démarrée : aucun fil libre\n");
  };
  // A refusal at once shows as a false return.
  if (!pool_.spawn(
          [presence, discord_presence] { presence_start_task(*presence, discord_presence); }, 0,
          no_thread))
    no_thread();
}

}  // namespace tavrin
