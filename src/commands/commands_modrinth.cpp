// Modrinth commands: search, project page and installation.
#include "commands/commands.h"
#include "game/download/http_client.h"
#include "game/manifest/load_manifest.h"
#include "game/modrinth/search.h"

namespace tavrin {

CommandReply cmd_search_modrinth(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(query, args.text("query"));
  TAVRIN_ARG(offset, args.u32("offset"));
  auto manifest = load_manifest(ctx.manifest_source);
  if (!manifest) return reject_error(manifest.error());
  const http::Client client = launcher_http_client();
  auto page =
      modrinth::search_modrinth(client, ctx.modrinth, manifest->minecraft.version, query, offset);
  if (!page) return reject_error(page.error());
  return CommandReply::success(json::dump_compact(modrinth::search_reply_json(*page)));
}

}  // namespace tavrin
