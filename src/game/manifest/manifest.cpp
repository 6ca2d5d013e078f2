#include "game/manifest/manifest.h"

#include "support/json_fields.h"

namespace tavrin {

namespace {

using json::Field;
using json::Presence;
using json::Reader;
using json::Status;

template <class T, class V>
Status take(json::R<V> r, T& out, V T::*member) {
  if (!r) return fail(std::move(r).error());
  out.*member = std::move(*r);
  return {};
}

template <class T>
Field<T> text(const char* name, std::string T::*m) {
  return {name, Presence::Required, [m](Reader& r, T& o) { return take(r.string(), o, m); }};
}

template <class T>
Field<T> optional_text(const char* name, Presence p, std::optional<std::string> T::*m) {
  return {name, p, [m](Reader& r, T& o) { return json::read_optional_string(r, o.*m); }};
}

template <class T>
Field<T> flag(const char* name, bool T::*m) {
  return {name, Presence::Required, [m](Reader& r, T& o) { return take(r.boolean(), o, m); }};
}

Status read_minecraft(Reader& r, MinecraftTarget& out) {
  static const std::vector<Field<MinecraftTarget>> fields = {
      text("version", &MinecraftTarget::version)};
  return json::read_record(r, "MinecraftTarget", fields, out);
}

Status read_fabric(Reader& r, FabricTarget& out) {
  static const std::vector<Field<FabricTarget>> fields = {text("loader", &FabricTarget::loader)};
  return json::read_record(r, "FabricTarget", fields, out);
}

Status read_server(Reader& r, ServerTarget& out) {
  static const std::vector<Field<ServerTarget>> fields = {text("host", &ServerTarget::host)};
  return json::read_record(r, "ServerTarget", fields, out);
}

Status read_mode(Reader& r, Mode& out) {
  static const std::vector<Field<Mode>> fields = {
      text("id", &Mode::id),
      text("name", &Mode::name),
      optional_text("image", Presence::Optional, &Mode::image),
      optional_text("host", Presence::Defaulted, &Mode::host),
  };
  return json::read_record(r, "Mode", fields, out);
}

Status read_mod_file(Reader& r, ModFile& out) {
  static const std::vector<Field<ModFile>> fields = {
      text("filename", &ModFile::filename),
      text("url", &ModFile::url),
      text("sha512", &ModFile::sha512),
      {"size", Presence::Required,
       [](Reader& r, ModFile& o) { return take(r.u64(), o, &ModFile::size); }},
  };
  return json::read_record(r, "ModFile", fields, out);
}

Status read_mod(Reader& r, Mod& out) {
  static const std::vector<Field<Mod>> fields = {
      text("id", &Mod::id),
      text("name", &Mod::name),
      optional_text("icon", Presence::Defaulted, &Mod::icon),
      optional_text("version", Presence::Defaulted, &Mod::version),
      optional_text("description", Presence::Optional, &Mod::description),
      optional_text("category", Presence::Defaulted, &Mod::category),
      optional_text("body", Presence::Optional, &Mod::body),
      flag("default", &Mod::default_),
      flag("hidden", &Mod::hidden),
      flag("available", &Mod::available),
      {"file", Presence::Optional,
       [](Reader& r, Mod& o) -> Status {
         auto n = r.null();
         if (!n) return fail(std::move(n).error());
         if (*n) {
           o.file.reset();
           return {};
         }
         ModFile f;
         TAVRIN_TRY(read_mod_file(r, f));
         o.file = std::move(f);
         return {};
       }},
      // Absent is an empty list; null is refused.
      {"requires", Presence::Defaulted,
       [](Reader& r, Mod& o) { return json::read_string_list(r, o.requires_); }},
  };
  return json::read_record(r, "Mod", fields, out);
}

Status read_manifest_record(Reader& r, Manifest& out) {
  static const std::vector<Field<Manifest>> fields = {
      {"schema", Presence::Required,
       [](Reader& r, Manifest& o) { return take(r.u32(), o, &Manifest::schema); }},
      {"serial", Presence::Required,
       [](Reader& r, Manifest& o) { return take(r.u64(), o, &Manifest::serial); }},
      text("minLauncherVersion", &Manifest::min_launcher_version),
      {"minecraft", Presence::Required,
       [](Reader& r, Manifest& o) { return read_minecraft(r, o.minecraft); }},
      {"fabric", Presence::Required,
       [](Reader& r, Manifest& o) { return read_fabric(r, o.fabric); }},
      {"server", Presence::Required,
       [](Reader& r, Manifest& o) { return read_server(r, o.server); }},
      {"modes", Presence::Required,
       [](Reader& r, Manifest& o) { return json::read_list(r, o.modes, read_mode); }},
      {"mods", Presence::Required,
       [](Reader& r, Manifest& o) { return json::read_list(r, o.mods, read_mod); }},
  };
  return json::read_record(r, "Manifest", fields, out);
}

}  // namespace

json::R<Manifest> read_manifest(std::string_view doc) {
  return json::read_document<Manifest>(doc, read_manifest_record);
}

nlohmann::ordered_json catalogue_json(const Manifest& m) {
  using J = nlohmann::ordered_json;
  J modes = J::array();
  for (const Mode& mode : m.modes) {
    J o = J::object();
    o["id"] = mode.id;
    o["name"] = mode.name;
    o["image"] = json::or_null(mode.image);
    if (mode.host) o["host"] = *mode.host;
    modes.push_back(std::move(o));
  }
  J mods = J::array();
  for (const Mod& mod : m.mods) {
    J o = J::object();
    o["id"] = mod.id;
    o["name"] = mod.name;
    o["icon"] = json::or_null(mod.icon);
    o["version"] = json::or_null(mod.version);
    o["description"] = json::or_null(mod.description);
    o["category"] = json::or_null(mod.category);
    o["default"] = mod.default_;
    o["hidden"] = mod.hidden;
    o["available"] = mod.available;
    if (mod.file) {
      J f = J::object();
      f["filename"] = mod.file->filename;
      f["url"] = mod.file->url;
      f["sha512"] = mod.file->sha512;
      f["size"] = mod.file->size;
      o["file"] = std::move(f);
    } else {
      o["file"] = nullptr;
    }
    o["requires"] = mod.requires_;
    mods.push_back(std::move(o));
  }
  J out = J::object();
  out["schema"] = m.schema;
  out["serial"] = m.serial;
  out["minLauncherVersion"] = m.min_launcher_version;
  out["minecraft"] = J{{"version", m.minecraft.version}};
  out["fabric"] = J{{"loader", m.fabric.loader}};
  out["server"] = J{{"host", m.server.host}};
  out["modes"] = std::move(modes);
  out["mods"] = std::move(mods);
  return out;
}

}  // namespace tavrin
