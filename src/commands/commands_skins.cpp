// Skin library, skin listing and the skin change of the signed-in player.
#include <string>

#include "auth/current_session.h"
#include "auth/endpoints.h"
#include "auth/secret_store.h"
#include "commands/account_entry.h"
#include "commands/commands.h"
#include "game/manifest/load_manifest.h"
#include "skins/apply_skin.h"
#include "skins/skin_library.h"
#include "skins/skin_listing.h"
#include "store/accounts.h"
#include "store/app_state.h"

namespace tavrin {
namespace {

CommandReply reject_skin(const SkinError& e) { return CommandReply::reject(skin_error_text(e)); }

// The new entry's object, or the error's text.
CommandReply add_skin_reply(const SkinResult<SkinEntry>& added) {
  if (!added) return reject_skin(added.error());
  return CommandReply::success(serialize_skin_entry(*added));
}

// The first cape worn.
std::optional<std::string> worn_cape(const Profile& profile) {
  for (const auto& c : profile.capes)
    if (c.active) return c.id;
  return std::nullopt;
}

// Holds CurrentSession from reading the session until the refreshed one is in place, and the
// Stored mutex inside it for the account update. The new profile, or the French text of the
// failure; every failure leaves CurrentSession unchanged.
Result<Profile, std::string> apply_skin(CurrentSession& current, AppState& state,
                                        const AuthOptions& options, const SkinChange& change) {
  return current.with([&](std::optional<Session>& signed_in) -> Result<Profile, std::string> {
    if (!signed_in) return fail(std::string("Aucun compte connecté."));
    const http::Client client(options.http);
    const SkinTarget target{options.endpoints.textures_host, options.endpoints.profile_url(),
                            signed_in->minecraft_token, worn_cape(signed_in->profile)};
    auto reply = change_skin_and_cape(client, target, change);
    if (!reply) return fail(reply.error().message());
    auto refreshed = refresh_session_profile(*signed_in, *reply);
    if (!refreshed) return fail(SkinError::auth(std::move(refreshed).error()).message());

    const AccountRef account = account_ref_of(refreshed->profile);
    auto saved = state.modify([&](Stored& stored) { upsert_account(stored, account); });
    if (!saved) return fail("Impossible d'enregistrer les réglages : " + saved.error().text());

    Profile profile = refreshed->profile;
    signed_in = std::move(*refreshed);
    return profile;
  });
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
