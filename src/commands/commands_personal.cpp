// Personal-mod commands that reach Modrinth: the listing and the update.
#include "app/data_paths.h"
#include "app/http_client.h"
#include "commands/commands.h"
#include "commands/disabled_mods.h"
#include "game/manifest/load_manifest.h"
#include "game/personal/personal_mods.h"
#include "store/app_state.h"

namespace tavrin {

CommandReply cmd_list_personal_mods(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  auto paths = data_paths();
  if (!paths) return reject_error(paths.error());
  auto manifest = load_manifest(ctx.manifest_source);
  if (!manifest) return reject_error(manifest.error());
  // Reads the switched-off list from the app state on each snapshot call instead of keeping a
  // copy; it holds only a reference to that state.
  StoredDisabledMods disabled(ctx.app_state);
  const http::Client client = launcher_http_client();
  // The listing comes back as finished reply text with no error to test, so only the paths and the
  // manifest can reject this command.
  return CommandReply::success(list_personal_mods(client, ctx.modrinth, ctx.jars, ctx.replacements,
                                                  paths->personal_mods, disabled,
                                                  manifest->minecraft.version));
}

CommandReply cmd_update_personal_mod(AppContext& ctx, const CommandRequest&,
                                     const CommandArgs& args) {
  TAVRIN_ARG(id, args.text("id"));
  auto paths = data_paths();
  if (!paths) return reject_error(paths.error());
  auto manifest = load_manifest(ctx.manifest_source);
  if (!manifest) return reject_error(manifest.error());
  const http::Client client = launcher_http_client();
  StoredDisabledMods disabled(ctx.app_state);
  // ctx.replacements marks the updates under way, so it must be the context's own object: a
  // listing or launch running meanwhile consults the same one. The id goes in as received, without
  // a check here.
  auto saved = update_personal_mod({client, ctx.targets}, ctx.modrinth, ctx.jars, ctx.replacements,
                                   paths->personal_mods, id, manifest->minecraft.version, disabled);
  // The result has two levels: the outer error is a failed update, the inner one a failed save of
  // the switched-off list. The outer must be tested first, because the inner is read by
  // dereferencing it.
  if (!saved) return reject_error(saved.error());
  if (!*saved) return save_failed(saved->error());
  return CommandReply::success("null");
}

}  // namespace tavrin
