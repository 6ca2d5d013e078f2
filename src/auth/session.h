// A signed-in Minecraft account: its profile, its access token and the token's expiry,
// with the readers and writers of the forms the page and the keyring use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/auth_error.h"
#include "support/json_reader.h"

namespace tavrin {

struct SkinInfo {
  std::string url;
  std::string model;  // "classic" or "slim" when read from the Minecraft services
  bool operator==(const SkinInfo&) const = default;
};

struct CapeInfo {
  std::string id;
  std::string name;
  std::string url;
  bool active = false;
  bool operator==(const CapeInfo&) const = default;
};

struct Profile {
  std::string uuid;  // dashed 8-4-4-4-12: the account's key everywhere
  std::string name;
  std::optional<SkinInfo> skin;
  std::vector<CapeInfo> capes;
  bool operator==(const Profile&) const = default;
};

struct Session {
  Profile profile;
  std::string minecraft_token;
  std::uint64_t expires_at = 0;  // Unix seconds
  bool operator==(const Session&) const = default;
};

// The profile in a Minecraft services reply (profile, skin change or cape change).
AuthResult<Profile> profile_from_json(const nlohmann::json& reply);
// Replaces the first "http://" with "https://".
std::string force_https(std::string_view text);
// The text at a JSON pointer; StepFailed(step, 200) when there is none.
AuthResult<std::string> json_string_at(const nlohmann::json& document, std::string_view pointer,
                                       std::string_view step);

// Appends the profile's compact JSON as the page receives it.
void serialize_profile(const Profile& profile, std::string& out);
std::string serialize_profile(const Profile& profile);
// `null`, or the profile's JSON.
std::string profile_or_null(const std::optional<Profile>& profile);
Profile clone_profile(const Profile& profile);

// The session record as the keyring holds it: compact JSON, profile without skin or capes.
std::string session_record(const Session& session);
// Reads a stored session record; any violation makes the whole record unreadable.
json::R<Session> parse_session(std::string_view text);

}  // namespace tavrin
