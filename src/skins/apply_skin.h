// Making a skin, and optionally a cape, the signed-in player's look: the upload, then the cape
// change when it differs from the one worn.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "skins/skin_error.h"
#include "support/http.h"

namespace tavrin {

struct SkinChange {
  std::string texture;              // a PNG data URL, or an address on the texture host
  std::string model;                // sent as the upload's "variant" as given
  std::optional<std::string> cape;  // none: no cape shown
};

// 429: TooManyChanges; another status outside 200-299: Rejected; else the body as JSON
// (Network when it is none).
SkinResult<nlohmann::json> check_skin_response(const http::Response& response);

// The image bytes of a texture: a decoded data URL, or a download from the texture host
// (at most a skin's size is read). InvalidSkin or Network.
SkinResult<std::string> fetch_texture(const http::Client& client, const std::string& texture,
                                      const std::string& textures_host);

// The upload: POST <profile>/skins with the parts "variant" (the model as given) and "file"
// ("skin.png", image/png), in this order, and the bearer token.
http::Request skin_upload_request(const std::string& profile_url, const std::string& token,
                                  const std::string& model, std::string image);

// Where the change goes, and the signed-in player it is made for.
struct SkinTarget {
  std::string textures_host;
  std::string profile_url;               // the Minecraft profile service
  std::string token;                     // the player's bearer token
  std::optional<std::string> worn_cape;  // the id of the cape shown now
};

// The upload, then the cape shown or taken off when it differs from the one worn. The
// services' last reply, the player's new profile.
SkinResult<nlohmann::json> change_skin_and_cape(const http::Client& client,
                                                const SkinTarget& target, const SkinChange& change);

}  // namespace tavrin
