// Commands whose features are not part of this build yet. A feature that lands moves its
// command out of this file into its own commands_*.cpp.
#include "commands/commands.h"

namespace tavrin {

CommandReply not_available(const CommandRequest& request) {
  return CommandReply::reject(
      Rejection::text(
          "Cette fonction n'est pas encore disponible dans cette version du launcher (" +
          request.name + ").")
          .json);
}

#define TAVRIN_PENDING(name)                                                                \
  CommandReply cmd_##name(AppContext&, const CommandRequest& request, const CommandArgs&) { \
    return not_available(request);                                                          \
  }

TAVRIN_PENDING(search_modrinth)
TAVRIN_PENDING(modrinth_project)
TAVRIN_PENDING(list_personal_mods)
TAVRIN_PENDING(update_personal_mod)
TAVRIN_PENDING(install_modrinth_mod)

}  // namespace tavrin
