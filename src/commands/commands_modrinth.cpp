// Modrinth commands: search, project page and installation.
#include "app/data_paths.h"
#include "app/http_client.h"
#include "commands/commands.h"
#include "game/manifest/load_manifest.h"
#include "game/modrinth/install.h"
#include "game/modrinth/project.h"
#include "game/modrinth/search.h"
#include "game/mods/render_description.h"

namespace tavrin {

CommandReply cmd_search_modrinth(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(query, args.text("query"));
  TAVRIN_ARG(offset, args.u32("offset"));
  // The search needs the manifest's Minecraft version, so a manifest that fails to load rejects
  // the command before any request to Modrinth.
  auto manifest = load_manifest(ctx.manifest_source);
  if (!manifest) return reject_error(manifest.error());
  const http::Client client = launcher_http_client();
  auto page =
      modrinth::search_modrinth(client, ctx.modrinth, manifest->minecraft.version, query, offset);
  if (!page) return reject_error(page.error());
  return CommandReply::success(json::dump_compact(modrinth::search_reply_json(*page)));
}

CommandReply cmd_modrinth_project(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(project, args.text("project"));
  const http::Client client = launcher_http_client();
  auto page = modrinth::fetch_project(client, ctx.modrinth, project);
  // Only a failed project fetch rejects this command; the manifest read below is optional.
  if (!page) return reject_error(page.error());
  // The catalogue's own description of the mod, matched by slug, wins; without the
  // configuration the page keeps Modrinth's.
  if (auto manifest = load_manifest(ctx.manifest_source)) {
    for (const Mod& mod : manifest->mods) {
      // A catalogue mod's id is compared with the project's slug, not with the text the page sent
      // as project.
      if (mod.id != page->slug) continue;
      // A matching mod without a body leaves the fetched description in place, and the loop still
      // stops there.
      if (mod.body) page->description_html = render_description(*mod.body);
      break;
    }
  }
  return CommandReply::success(json::dump_compact(modrinth::project_reply_json(*page)));
}

CommandReply cmd_install_modrinth_mod(AppContext& ctx, const CommandRequest&,
                                      const CommandArgs& args) {
  TAVRIN_ARG(project, args.text("project"));
  // The folder and the manifest are both settled before the client is made, so a failure of either
  // leaves nothing downloaded.
  auto paths = data_paths();
  if (!paths) return reject_error(paths.error());
  auto manifest = load_manifest(ctx.manifest_source);
  if (!manifest) return reject_error(manifest.error());
  const http::Client client = launcher_http_client();
  // ctx.targets is the registry shared with the game launch, which keeps both from writing one
  // file at once; a fresh registry here would lose that protection.
  auto written =
      modrinth::install_project({client, ctx.targets}, ctx.modrinth, ctx.jars, paths->personal_mods,
                                manifest->minecraft.version, project);
  if (!written) return reject_text(written.error().text());
  // Passed through a JSON value so that the result is serialized with proper quoting and escaping.
  return CommandReply::success(json::dump_compact(nlohmann::ordered_json(*written)));
}

}  // namespace tavrin
