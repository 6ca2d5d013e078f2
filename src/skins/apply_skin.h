// Making a skin, and optionally a cape, the signed-in player's look: upload, cape change,
// then the refreshed session in the keyring, launcher.json and CurrentSession.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/current_session.h"
#include "auth/endpoints.h"
#include "auth/session.h"
#include "skins/skin_error.h"
#include "store/app_state.h"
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

// Holds CurrentSession from reading the session until the refreshed one is in place, and the
// Stored mutex inside it for the account update. The new profile, or the French text of the
// failure; every failure leaves CurrentSession unchanged.
Result<Profile, std::string> apply_skin(CurrentSession& current, AppState& state,
                                        const AuthOptions& options, const SkinChange& change);

}  // namespace tavrin
