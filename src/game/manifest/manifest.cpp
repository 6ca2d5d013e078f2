/*
 * Reads manifest.json into a Manifest and writes a Manifest out as the catalogue. Reading is
 * driven by tables: a Record pairs each JSON key with the field it fills and says whether the key
 * may be missing, and records nest through their codecs, from the manifest down to a mod's file.
 * Writing is done by hand, key by key, so a new field needs a line in its record to be read and
 * another in catalogue_json to be sent. Signatures play no part here: verify_manifest checks the
 * bytes before it calls read_manifest.
 */
#include "game/manifest/manifest.h"

#include "support/json_fields.h"

namespace tavrin {

namespace {

using json::member;
using json::Presence;
using json::Record;

constexpr auto kRequired = Presence::Required;

// A function-local static is built once, on first use, even when several threads read a
// configuration at the same moment.
const Record<ModFile>& mod_file_record() {
  static const Record<ModFile> r{"ModFile",
                                 {
                                     member("filename", kRequired, &ModFile::filename),
                                     member("url", kRequired, &ModFile::url),
                                     member("sha512", kRequired, &ModFile::sha512),
                                     member("size", kRequired, &ModFile::size),
                                 }};
  return r;
}

// The inner records come before the manifest's own because statics in a function are initialised
// in the order control reaches them, and each codec is taken from a record that must already
// exist.
const Record<Manifest>& manifest_record() {
  static const Record<MinecraftTarget> minecraft{
      "MinecraftTarget", {member("version", kRequired, &MinecraftTarget::version)}};
  static const Record<FabricTarget> fabric{"FabricTarget",
                                           {member("loader", kRequired, &FabricTarget::loader)}};
  static const Record<ServerTarget> server{"ServerTarget",
                                           {member("host", kRequired, &ServerTarget::host)}};
  static const Record<Mode> mode{"Mode",
                                 {
                                     member("id", kRequired, &Mode::id),
                                     member("name", kRequired, &Mode::name),
                                     member("image", Presence::Optional, &Mode::image),
                                     member("host", Presence::Defaulted, &Mode::host),
                                 }};
  static const Record<Mod> mod{"Mod",
                               {
                                   member("id", kRequired, &Mod::id),
                                   member("name", kRequired, &Mod::name),
                                   member("icon", Presence::Defaulted, &Mod::icon),
                                   member("version", Presence::Defaulted, &Mod::version),
                                   member("description", Presence::Optional, &Mod::description),
                                   member("category", Presence::Defaulted, &Mod::category),
                                   member("body", Presence::Optional, &Mod::body),
                                   member("default", kRequired, &Mod::default_),
                                   member("hidden", kRequired, &Mod::hidden),
                                   member("available", kRequired, &Mod::available),
                                   member("file", Presence::Optional, &Mod::file,
                                          json::optional_of(mod_file_record().codec())),
                                   // Absent is an empty list; null is refused.
                                   member("requires", Presence::Defaulted, &Mod::requires_),
                               }};
  static const Record<Manifest> r{
      "Manifest",
      {
          member("schema", kRequired, &Manifest::schema),
          member("serial", kRequired, &Manifest::serial),
          member("minLauncherVersion", kRequired, &Manifest::min_launcher_version),
          member("minecraft", kRequired, &Manifest::minecraft, minecraft.codec()),
          member("fabric", kRequired, &Manifest::fabric, fabric.codec()),
          member("server", kRequired, &Manifest::server, server.codec()),
          member("modes", kRequired, &Manifest::modes, json::list_of(mode.codec())),
          member("mods", kRequired, &Manifest::mods, json::list_of(mod.codec())),
      }};
  return r;
}

}  // namespace

// The schema number is filled in like any other field and not judged here; verify_manifest refuses
// the values it does not support.
json::R<Manifest> read_manifest(std::string_view doc) {
  return json::read_document<Manifest>(
      doc, [](json::Reader& r, Manifest& m) { return manifest_record().read(r, m); });
}

// ordered_json keeps keys in the order they are first assigned, so the order of the statements
// below is the order in the output.
nlohmann::ordered_json catalogue_json(const Manifest& m) {
  using J = nlohmann::ordered_json;
  // Made an array explicitly: a default-constructed value is null, and a configuration without
  // modes must still give [].
  J modes = J::array();
  for (const Mode& mode : m.modes) {
    J o = J::object();
    o["id"] = mode.id;
    o["name"] = mode.name;
    o["image"] = json::or_null(mode.image);
    // A mode with id "a", name "b" and neither image nor host becomes
    // {"id":"a","name":"b","image":null}.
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
    // ModFile is a plain struct, so its object is spelled out here; a mod without a file keeps the
    // key, with null.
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
    // The vector converts to a JSON array, so a mod that requires nothing gives [] and not null.
    o["requires"] = mod.requires_;
    mods.push_back(std::move(o));
  }
  J out = J::object();
  out["schema"] = m.schema;
  out["serial"] = m.serial;
  out["minLauncherVersion"] = m.min_launcher_version;
  // The double braces matter: a list of pairs that each start with a string becomes an object, so
  // version "1.2" gives {"version":"1.2"}, where single braces would give the array
  // ["version","1.2"].
  out["minecraft"] = J{{"version", m.minecraft.version}};
  out["fabric"] = J{{"loader", m.fabric.loader}};
  out["server"] = J{{"host", m.server.host}};
  out["modes"] = std::move(modes);
  out["mods"] = std::move(mods);
  return out;
}

}  // namespace tavrin
