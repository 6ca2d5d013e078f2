/*
 * Gives a player a new skin and, when needed, a new cape state. change_skin_and_cape first obtains
 * the image with fetch_texture and checks it, then uploads it, and last sends at most one cape
 * request. Both service calls go through service_call, which maps transport failures to Network
 * and leaves the reply to check_skin_response. Each step returns its error at once, so a later
 * request is not sent after an earlier one failed.
 */
#include "skins/apply_skin.h"

#include "skins/skin_image.h"
#include "support/crypto.h"
#include "support/http_json.h"
#include "support/json_reader.h"
#include "support/url_codec.h"

namespace tavrin {
namespace {

constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";

// One request to the Minecraft services, then its check.
SkinResult<nlohmann::json> service_call(const http::Client& client, const http::Request& request) {
  auto response = client.send(request);
  if (!response) return fail(SkinError::network(response.error()));
  return check_skin_response(*response);
}

}  // namespace

SkinResult<nlohmann::json> change_skin_and_cape(const http::Client& client,
                                                const SkinTarget& target,
                                                const SkinChange& change) {
  // The image is fetched and checked before the first service call, so a bad texture leaves the
  // player's profile as it was.
  auto bytes = fetch_texture(client, change.texture, target.textures_host);
  if (!bytes) return fail(std::move(bytes).error());
  TAVRIN_TRY(check_skin_image(*bytes));

  const std::string& profile_url = target.profile_url;
  // Kept because it is the final answer when the cape needs no request.
  auto last = service_call(
      client, skin_upload_request(profile_url, target.token, change.model, std::move(*bytes)));
  if (!last) return last;

  const auto& active = target.worn_cape;
  http::Request cape;
  cape.url = profile_url + "/capes/active";
  cape.bearer = target.token;
  if (!change.cape) {
    // No cape wanted and none worn: there is nothing to take off.
    if (!active) return last;
    cape.method = "DELETE";
  } else {
    // Worn "a" and wanted "a" sends nothing; wanted "b", or no cape worn at all, goes on to the
    // PUT.
    if (active == change.cape) return last;
    cape.method = "PUT";
    cape.headers.push_back({"Content-Type", "application/json"});
    cape.body = json::dump_compact(nlohmann::json{{"capeId", *change.cape}});
  }
  return service_call(client, cape);
}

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
  // Tested before the general case, since 429 is not a success status either and would come out as
  // Rejected.
  if (response.status == 429) return fail(SkinError::too_many_changes());
  if (!response.success())
    return fail(SkinError::rejected(static_cast<std::uint16_t>(response.status)));
  auto v = http::json_body(response.body);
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
  // The host must match exactly, and this is settled before a request is made.
  if (!host || *host != textures_host) return fail(SkinError::invalid_skin());

  // Stop as soon as the body cannot be a skin any more: no skin is larger.
  std::string body;
  // Both callbacks stop the transfer by returning false; these two variables carry the reason out
  // to the checks after it.
  bool too_large = false;
  std::optional<http::Response> failed;
  auto response = client.stream(
      http::Request::get(texture),
      [&](std::string_view chunk) {
        // Checked before appending, so body never grows past the limit; exactly 262,144 bytes
        // still pass.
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
        // A declared length over the limit ends the transfer before any body is collected. Without
        // a declared length, the count per chunk decides.
        if (auto len = head.content_length(); len && *len > kMaxSkinBytes) {
          too_large = true;
          return false;
        }
        return true;
      });
  // The reasons recorded by the callbacks come first, so a transfer they stopped is reported by
  // its cause, whatever response holds.
  if (failed) return fail(SkinError::network(http::status_error(*failed)));
  if (too_large) return fail(SkinError::invalid_skin());
  if (!response) return fail(SkinError::network(response.error()));
  return body;
}

}  // namespace tavrin
