#include "skins/apply_skin.h"

#include "auth/accounts.h"
#include "auth/secret_store.h"
#include "auth/xbox_chain.h"
#include "skins/skin_image.h"
#include "support/crypto.h"
#include "support/url_codec.h"

namespace tavrin {
namespace {

constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";

// The active cape's id in a profile: the first cape worn.
std::optional<std::string> active_cape(const Profile& profile) {
  for (const auto& c : profile.capes)
    if (c.active) return c.id;
  return std::nullopt;
}

// One request to the Minecraft services, then its check.
SkinResult<nlohmann::json> service_call(const http::Client& client, const http::Request& request) {
  auto response = client.send(request);
  if (!response) return fail(SkinError::network(response.error()));
  return check_skin_response(*response);
}

SkinResult<nlohmann::json> change_skin_and_cape(const http::Client& client,
                                                const AuthOptions& options, const Session& session,
                                                const SkinChange& change) {
  auto bytes = fetch_texture(client, change.texture, options.endpoints.textures_host);
  if (!bytes) return fail(std::move(bytes).error());
  TAVRIN_TRY(check_skin_image(*bytes));

  const std::string profile_url = options.endpoints.profile_url();
  auto last = service_call(client, skin_upload_request(profile_url, session.minecraft_token,
                                                       change.model, std::move(*bytes)));
  if (!last) return last;

  const auto active = active_cape(session.profile);
  http::Request cape;
  cape.url = profile_url + "/capes/active";
  cape.bearer = session.minecraft_token;
  if (!change.cape) {
    if (!active) return last;
    cape.method = "DELETE";
  } else {
    if (active == change.cape) return last;
    cape.method = "PUT";
    cape.headers.push_back({"Content-Type", "application/json"});
    cape.body = json::dump_compact(nlohmann::json{{"capeId", *change.cape}});
  }
  return service_call(client, cape);
}

}  // namespace

http::Request skin_upload_request(const std::string& profile_url, const std::string& token,
                                  const std::string& model, std::string image) {
  http::Request upload;
  upload.method = "POST";
  upload.url = profile_url + "/skins";
  upload.bearer = token;
  upload.multipart = {
      http::Part{"variant", model, std::nullopt, std::nullopt},
      http::Part{"file", std::move(image), std::string("skin.png"), std::string("image/png")},
  };
  return upload;
}

SkinResult<nlohmann::json> check_skin_response(const http::Response& response) {
  if (response.status == 429) return fail(SkinError::too_many_changes());
  if (!response.success())
    return fail(SkinError::rejected(static_cast<std::uint16_t>(response.status)));
  auto v = parse_json_body(response.body);
  if (!v) return fail(SkinError::network(v.error()));
  return std::move(*v);
}

SkinResult<std::string> fetch_texture(const http::Client& client, const std::string& texture,
                                      const std::string& textures_host) {
  if (texture.starts_with(kDataUrlPrefix)) {
    auto decoded = crypto::base64_decode(std::string_view(texture).substr(kDataUrlPrefix.size()));
    if (!decoded) return fail(SkinError::invalid_skin());
    return std::move(*decoded);
  }
  const auto host = url_codec::parse_host(texture);
  if (!host || *host != textures_host) return fail(SkinError::invalid_skin());

  // Stop as soon as the body cannot be a skin any more: no skin is larger.
  std::string body;
  bool too_large = false;
  std::optional<http::Response> failed;
  auto response = client.stream(
      http::Request::get(texture),
      [&](std::string_view chunk) {
        if (body.size() + chunk.size() > kMaxSkinBytes) {
          too_large = true;
          return false;
        }
        body.append(chunk);
        return true;
      },
      [&](const http::Response& head) {
        if (head.error_status()) {
          failed = head;
          return false;
        }
        if (auto len = head.content_length(); len && *len > kMaxSkinBytes) {
          too_large = true;
          return false;
        }
        return true;
      });
  if (failed) return fail(SkinError::network(http::status_error(*failed)));
  if (too_large) return fail(SkinError::invalid_skin());
  if (!response) return fail(SkinError::network(response.error()));
  return body;
}

Result<Profile, std::string> apply_skin(CurrentSession& current, AppState& state,
                                        const AuthOptions& options, const SkinChange& change) {
  return current.with([&](std::optional<Session>& signed_in) -> Result<Profile, std::string> {
    if (!signed_in) return fail(std::string("Aucun compte connecté."));
    const http::Client client(options.http);
    auto reply = change_skin_and_cape(client, options, *signed_in, change);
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

}  // namespace tavrin
