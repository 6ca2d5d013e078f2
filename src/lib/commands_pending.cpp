// Commands whose features are not part of this build yet. A feature that lands moves its
// command out of this file into its own commands_*.cpp.
#include "lib/commands.h"

namespace tavrin {

CommandReply not_available(const CommandRequest& request) {
  return CommandReply::reject(
      Rejection::text("Cette fonction n'est pas encore disponible dans cette version du launcher (" +
                      request.name + ").")
          .json);
}

#define TAVRIN_PENDING(name)                                                   \
  CommandReply cmd_##name(AppContext&, const CommandRequest& request, const CommandArgs&) { \
    return not_available(request);                                             \
  }

TAVRIN_PENDING(play)
TAVRIN_PENDING(add_skin)
TAVRIN_PENDING(site_feed)
TAVRIN_PENDING(list_skins)
TAVRIN_PENDING(apply_skin)
TAVRIN_PENDING(rename_skin)
TAVRIN_PENDING(remove_skin)
TAVRIN_PENDING(game_console)
TAVRIN_PENDING(check_update)
TAVRIN_PENDING(get_catalogue)
TAVRIN_PENDING(server_status)
TAVRIN_PENDING(install_update)
TAVRIN_PENDING(search_modrinth)
TAVRIN_PENDING(add_personal_mod)
TAVRIN_PENDING(modrinth_project)
TAVRIN_PENDING(clear_game_console)
TAVRIN_PENDING(list_personal_mods)
TAVRIN_PENDING(remove_personal_mod)
TAVRIN_PENDING(update_personal_mod)
TAVRIN_PENDING(install_modrinth_mod)
TAVRIN_PENDING(set_personal_mod_enabled)

}  // namespace tavrin
