#include "auth/session.h"

#include <exception>

namespace tavrin {
namespace {

constexpr const char* kProfileStep = "profil Minecraft";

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

std::optional<SkinInfo> active_skin(const nlohmann::json& reply) {
  const auto* skins = member(reply, "skins");
  if (!skins || !skins->is_array()) return std::nullopt;
  for (const auto& item : *skins) {
    if (!item.is_object() || !is_text(member(item, "state"), "ACTIVE")) continue;
    return SkinInfo{force_https(text_or_empty(item, "url")),
                    is_slim(member(item, "variant")) ? "slim" : "classic"};
  }
  return std::nullopt;
}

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
  if (id.size() != 32) return id;
  for (unsigned char c : id)
    if (c >= 0x80) return id;
  return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) +
         "-" + id.substr(20);
}

nlohmann::ordered_json profile_value(const Profile& p) {
  nlohmann::ordered_json v = nlohmann::ordered_json::object();
  v["uuid"] = p.uuid;
  v["name"] = p.name;
  if (p.skin) {
    nlohmann::ordered_json skin = nlohmann::ordered_json::object();
    skin["url"] = p.skin->url;
    skin["model"] = p.skin->model;
    v["skin"] = std::move(skin);
  } else {
    v["skin"] = nullptr;
  }
  v["capes"] = nlohmann::ordered_json::array();
  for (const auto& c : p.capes) {
    nlohmann::ordered_json cape = nlohmann::ordered_json::object();
    cape["id"] = c.id;
    cape["name"] = c.name;
    cape["url"] = c.url;
    cape["active"] = c.active;
    v["capes"].push_back(std::move(cape));
  }
  return v;
}

// Readers of the stored record.

json::Status read_text(json::Reader& r, std::string& out) {
  auto s = r.string();
  if (!s) return fail(std::move(s).error());
  out = std::move(*s);
  return {};
}

json::Status read_skin(json::Reader& r, SkinInfo& s) {
  static const std::vector<json::Field<SkinInfo>> fields = {
      {"url", json::Presence::Required,
       [](json::Reader& r, SkinInfo& s) { return read_text(r, s.url); }},
      {"model", json::Presence::Required,
       [](json::Reader& r, SkinInfo& s) { return read_text(r, s.model); }},
  };
  return json::read_record(r, "SkinInfo", fields, s);
}

json::Status read_cape(json::Reader& r, CapeInfo& c) {
  static const std::vector<json::Field<CapeInfo>> fields = {
      {"id", json::Presence::Required,
       [](json::Reader& r, CapeInfo& c) { return read_text(r, c.id); }},
      {"name", json::Presence::Required,
       [](json::Reader& r, CapeInfo& c) { return read_text(r, c.name); }},
      {"url", json::Presence::Required,
       [](json::Reader& r, CapeInfo& c) { return read_text(r, c.url); }},
      {"active", json::Presence::Required,
       [](json::Reader& r, CapeInfo& c) -> json::Status {
         auto b = r.boolean();
         if (!b) return fail(std::move(b).error());
         c.active = *b;
         return {};
       }},
  };
  return json::read_record(r, "CapeInfo", fields, c);
}

json::Status read_profile(json::Reader& r, Profile& p) {
  static const std::vector<json::Field<Profile>> fields = {
      {"uuid", json::Presence::Required,
       [](json::Reader& r, Profile& p) { return read_text(r, p.uuid); }},
      {"name", json::Presence::Required,
       [](json::Reader& r, Profile& p) { return read_text(r, p.name); }},
      {"skin", json::Presence::Optional,
       [](json::Reader& r, Profile& p) -> json::Status {
         auto n = r.null();
         if (!n) return fail(std::move(n).error());
         if (*n) {
           p.skin.reset();
           return {};
         }
         SkinInfo s;
         TAVRIN_TRY(read_skin(r, s));
         p.skin = std::move(s);
         return {};
       }},
      {"capes", json::Presence::Defaulted,
       [](json::Reader& r, Profile& p) -> json::Status {
         p.capes.clear();
         TAVRIN_TRY(r.begin_array());
         for (;;) {
           auto more = r.next_element();
           if (!more) return fail(std::move(more).error());
           if (!*more) break;
           CapeInfo c;
           TAVRIN_TRY(read_cape(r, c));
           p.capes.push_back(std::move(c));
         }
         return r.end_array();
       }},
  };
  return json::read_record(r, "Profile", fields, p);
}

json::Status read_session(json::Reader& r, Session& s) {
  static const std::vector<json::Field<Session>> fields = {
      {"profile", json::Presence::Required,
       [](json::Reader& r, Session& s) { return read_profile(r, s.profile); }},
      {"minecraft_token", json::Presence::Required,
       [](json::Reader& r, Session& s) { return read_text(r, s.minecraft_token); }},
      {"expires_at", json::Presence::Required,
       [](json::Reader& r, Session& s) -> json::Status {
         auto v = r.u64();
         if (!v) return fail(std::move(v).error());
         s.expires_at = *v;
         return {};
       }},
  };
  return json::read_record(r, "Session", fields, s);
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

void serialize_profile(const Profile& profile, std::string& out) {
  out += json::dump_compact(profile_value(profile));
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
  Profile bare{session.profile.uuid, session.profile.name, std::nullopt, {}};
  nlohmann::ordered_json v = nlohmann::ordered_json::object();
  v["profile"] = profile_value(bare);
  v["minecraft_token"] = session.minecraft_token;
  v["expires_at"] = session.expires_at;
  return json::dump_compact(v);
}

json::R<Session> parse_session(std::string_view text) {
  return json::read_document<Session>(text, read_session);
}

}  // namespace tavrin
