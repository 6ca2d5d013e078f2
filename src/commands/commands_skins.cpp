// Skin library, skin listing and the skin change of the signed-in player.
#include <string>

#include "auth/current_session.h"
#include "auth/endpoints.h"
#include "commands/commands.h"
#include "game/manifest/load_manifest.h"
#include "skins/apply_skin.h"
#include "skins/skin_library.h"
#include "skins/skin_listing.h"
#include "store/app_state.h"

namespace tavrin {
namespace {

CommandReply reject_skin(const SkinError& e) { return CommandReply::reject(skin_error_text(e)); }

// The new entry's object, or the error's text.
CommandReply add_skin_reply(const SkinResult<SkinEntry>& added) {
  if (!added) return reject_skin(added.error());
  return CommandReply::success(serialize_skin_entry(*added));
}

}  // namespace

CommandReply cmd_add_skin(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(bytes, args.bytes("bytes"));
  TAVRIN_ARG(name, args.text("name"));
  TAVRIN_ARG(model, args.text("model"));
  const std::string_view image(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return add_skin_reply(add_skin(ctx.app_state.data_dir, image, name, model));
}

CommandReply cmd_rename_skin(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(id, args.text("id"));
  TAVRIN_ARG(name, args.text("name"));
  auto cleaned = rename_skin(ctx.app_state.data_dir, id, name);
  if (!cleaned) return reject_skin(cleaned.error());
  return CommandReply::success(json::dump_compact(nlohmann::json(*cleaned)));
}

CommandReply cmd_remove_skin(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(id, args.text("id"));
  auto removed = remove_skin(ctx.app_state.data_dir, id);
  if (!removed) return reject_skin(removed.error());
  return CommandReply::success("null");
}

CommandReply cmd_list_skins(AppContext& ctx, const CommandRequest&, const CommandArgs&) {
  const auto data_dir = ctx.app_state.data_dir;
  // Without a configuration there is no game version, hence no default skins: not an error.
  std::optional<std::string> version;
  if (auto manifest = load_manifest(ctx.manifest_source)) version = manifest->minecraft.version;
  // Already on a worker of the pool, off the main thread: the file work runs here.
  return CommandReply::success(serialize_skin_library(list_skins_blocking(data_dir, version)));
}

CommandReply cmd_apply_skin(AppContext& ctx, const CommandRequest&, const CommandArgs& args) {
  TAVRIN_ARG(texture, args.text("texture"));
  TAVRIN_ARG(model, args.text("model"));
  TAVRIN_ARG(cape, args.optional_text("cape"));
  auto profile = apply_skin(ctx.current_session, ctx.app_state, ctx.auth,
                            SkinChange{std::move(texture), std::move(model), std::move(cape)});
  if (!profile) return reject_text(profile.error());
  return CommandReply::success(serialize_profile(*profile));
}

}  // namespace tavrin
