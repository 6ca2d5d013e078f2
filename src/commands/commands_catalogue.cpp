/*
 * Loads the manifest from the context's source and answers with its catalogue as compact JSON;
 * get_catalogue passes a load error on as a value, and the command turns it into the rejection
 * text.
 */
#include "commands/catalogue.h"
#include "commands/commands.h"
#include "game/manifest/load_manifest.h"

namespace tavrin {

Outcome<std::string> get_catalogue(const ManifestSource& source) {
  auto manifest = load_manifest(source);
  if (!manifest) return fail(std::move(manifest).error());
  return json::dump_compact(catalogue_json(*manifest));
}

CommandReply cmd_get_catalogue(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  auto reply = get_catalogue(ctx.manifest_source);
  if (!reply) return CommandReply::reject(error_text(reply.error()));
  return CommandReply::success(std::move(*reply));
}

}  // namespace tavrin
