/*
 * Converts a player's profile and session between the Minecraft services' reply, the structs and
 * the launcher's own JSON. profile_from_json is lenient about the reply except for id and name,
 * which must be strings. The launcher's JSON is described by static Record tables, nested from
 * skin and cape up to session; writing and reading a session use the same tables, so the two stay
 * in step. Session records are written without skin and capes, which the tables allow on reading.
 */
#include "auth/session.h"

#include <exception>

#include "support/json_fields.h"

namespace tavrin {
namespace {

constexpr const char* kProfileStep = "profil Minecraft";

// Null for a non-object too, so callers can pass a value unchecked. The pointer refers into v and
// lasts only while v lives unchanged.
const nlohmann::json* member(const nlohmann::json& v, const char* name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

// A member's text, or the empty text when it is missing or no text.
std::string text_or_empty(const nlohmann::json& v, const char* name) {
  const auto* m = member(v, name);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

bool is_text(const nlohmann::json* v, std::string_view want) {
  return v && v->is_string() && v->get_ref<const std::string&>() == want;
}

// Compares without regard to ASCII case, so "SLIM" and "Slim" match too; the length check refuses
// longer words and keeps the index in range.
bool is_slim(const nlohmann::json* v) {
  if (!v || !v->is_string()) return false;
  const auto& s = v->get_ref<const std::string&>();
  if (s.size() != 4) return false;
  static constexpr char kSlim[] = "slim";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSlim[i]) return false;
  }
  return true;
}

// The first skin marked ACTIVE wins; without one the profile has no skin.
std::optional<SkinInfo> active_skin(const nlohmann::json& reply) {
  const auto* skins = member(reply, "skins");
  if (!skins || !skins->is_array()) return std::nullopt;
  for (const auto& item : *skins) {
    if (!item.is_object() || !is_text(member(item, "state"), "ACTIVE")) continue;
    // A missing url becomes empty text, and a variant other than slim becomes classic.
    return SkinInfo{force_https(text_or_empty(item, "url")),
                    is_slim(member(item, "variant")) ? "slim" : "classic"};
  }
  return std::nullopt;
}

// Keeps every item in the reply's order, inactive ones included. An item that is no object still
// yields an inactive cape named "Cape" with empty id and url.
std::vector<CapeInfo> capes_of(const nlohmann::json& reply) {
  std::vector<CapeInfo> out;
  const auto* capes = member(reply, "capes");
  if (!capes || !capes->is_array()) return out;
  for (const auto& item : *capes) {
    const auto* alias = member(item, "alias");
    out.push_back(CapeInfo{
        text_or_empty(item, "id"), alias && alias->is_string() ? alias->get<std::string>() : "Cape",
        force_https(text_or_empty(item, "url")), is_text(member(item, "state"), "ACTIVE")});
  }
  return out;
}

// The services send 32 hex digits; the launcher keys accounts by the dashed form. An id
// with multi-byte characters stays as it is rather than being cut inside a character.
std::string dashed(std::string id) {
  // An id that is already dashed has 36 characters and passes unchanged.
  if (id.size() != 32) return id;
  for (unsigned char c : id)
    if (c >= 0x80) return id;
  // 0123456789abcdef0123456789abcdef becomes 01234567-89ab-cdef-0123-456789abcdef. Hex digits are
  // not checked here; is_account_id does that when the session is saved.
  return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) +
         "-" + id.substr(20);
}

using json::Presence;
using json::Record;

const Record<SkinInfo>& skin_record() {
  // Built on first use, so profile_record can call it without depending on the order of static
  // initialisation.
  static const Record<SkinInfo> r{"SkinInfo",
                                  {
                                      json::member("url", Presence::Required, &SkinInfo::url),
                                      json::member("model", Presence::Required, &SkinInfo::model),
                                  }};
  return r;
}

const Record<CapeInfo>& cape_record() {
  static const Record<CapeInfo> r{"CapeInfo",
                                  {
                                      json::member("id", Presence::Required, &CapeInfo::id),
                                      json::member("name", Presence::Required, &CapeInfo::name),
                                      json::member("url", Presence::Required, &CapeInfo::url),
                                      json::member("active", Presence::Required, &CapeInfo::active),
                                  }};
  return r;
}

// The page's form and the keyring's: absent skin as null, capes always a list.
const Record<Profile>& profile_record() {
  static const Record<Profile> r{"Profile",
                                 {
                                     json::member("uuid", Presence::Required, &Profile::uuid),
                                     json::member("name", Presence::Required, &Profile::name),
                                     json::member("skin", Presence::Optional, &Profile::skin,
                                                  json::optional_of(skin_record().codec())),
                                     json::member("capes", Presence::Defaulted, &Profile::capes,
                                                  json::list_of(cape_record().codec())),
                                 }};
  return r;
}

const Record<Session>& session_record_form() {
  // All three members are required: a record lacking one fails to parse, and ensure_session then
  // turns to the refresh token.
  static const Record<Session> r{
      "Session",
      {
          json::member("profile", Presence::Required, &Session::profile, profile_record().codec()),
          json::member("minecraft_token", Presence::Required, &Session::minecraft_token),
          json::member("expires_at", Presence::Required, &Session::expires_at),
      }};
  return r;
}

}  // namespace

std::string force_https(std::string_view text) {
  std::string out(text);
  const auto at = out.find("http://");
  if (at != std::string::npos) out.replace(at, 7, "https://");
  return out;
}

AuthResult<std::string> json_string_at(const nlohmann::json& document, std::string_view pointer,
                                       std::string_view step) {
  try {
    // Both this constructor and at() throw on bad input, so both belong inside the try. A value
    // that is no string ends in the same failure.
    const nlohmann::json::json_pointer ptr{std::string(pointer)};
    const auto& v = document.at(ptr);
    if (v.is_string()) return v.get<std::string>();
  } catch (const std::exception&) {
    // A malformed pointer, a missing member or index: no text there.
  }
  return fail(AuthError::step_failed(std::string(step), 200));
}

AuthResult<Profile> profile_from_json(const nlohmann::json& reply) {
  auto id = json_string_at(reply, "/id", kProfileStep);
  if (!id) return fail(std::move(id).error());
  auto name = json_string_at(reply, "/name", kProfileStep);
  if (!name) return fail(std::move(name).error());
  Profile p;
  p.skin = active_skin(reply);
  p.capes = capes_of(reply);
  p.uuid = dashed(std::move(*id));
  p.name = std::move(*name);
  return p;
}

// Appends to what out already holds, without clearing it.
void serialize_profile(const Profile& profile, std::string& out) {
  out += json::dump_compact(profile_record().write(profile));
}

std::string serialize_profile(const Profile& profile) {
  std::string out;
  serialize_profile(profile, out);
  return out;
}

std::string profile_or_null(const std::optional<Profile>& profile) {
  return profile ? serialize_profile(*profile) : std::string("null");
}

Profile clone_profile(const Profile& profile) { return profile; }

std::string session_record(const Session& session) {
  // Left out here, skin and capes are read again by ensure_session when the record is reused.
  Session bare{Profile{session.profile.uuid, session.profile.name, std::nullopt, {}},
               session.minecraft_token, session.expires_at};
  return json::dump_compact(session_record_form().write(bare));
}

json::R<Session> parse_session(std::string_view text) {
  return json::read_document<Session>(
      text, [](json::Reader& r, Session& s) { return session_record_form().read(r, s); });
}

}  // namespace tavrin
