#include "game/mods/mod_inspection.h"

#include <algorithm>
#include <vector>

#include "support/text.h"
#include "support/zip_archive.h"

namespace tavrin {
namespace {

json::Status read_string(json::Reader& r, std::string& out) {
  auto s = r.string();
  if (!s) return fail(std::move(s).error());
  out = std::move(*s);
  return {};
}

json::Status read_depends(json::Reader& r, nlohmann::ordered_json& out) {
  auto tok = r.peek();
  if (!tok) return fail(std::move(tok).error());
  if (*tok != json::Reader::Token::Object) return fail(r.invalid_type("a map"));
  auto v = r.value();  // a repeated key keeps its last value
  if (!v) return fail(std::move(v).error());
  out = std::move(*v);
  return {};
}

const std::vector<json::Field<FabricMod>>& fabric_fields() {
  using json::Presence;
  static const std::vector<json::Field<FabricMod>> fields = {
      {"id", Presence::Required,
       [](json::Reader& r, FabricMod& m) { return read_string(r, m.id); }},
      {"name", Presence::Optional,
       [](json::Reader& r, FabricMod& m) { return json::read_optional_string(r, m.name); }},
      {"version", Presence::Required,
       [](json::Reader& r, FabricMod& m) { return read_string(r, m.version); }},
      {"depends", Presence::Defaulted,
       [](json::Reader& r, FabricMod& m) { return read_depends(r, m.depends); }},
  };
  return fields;
}

// Loader entries, tested in this order when there is no readable fabric.mod.json.
struct LoaderEntry {
  const char* entry;
  const char* loader;
};
constexpr LoaderEntry kLoaderEntries[] = {
    {"quilt.mod.json", "Quilt"},
    {"META-INF/neoforge.mods.toml", "NeoForge"},
    {"META-INF/mods.toml", "Forge"},
    {"mcmod.info", "Forge"},
};

// Nesting deeper than 127 levels is refused even inside keys the record skips, which the
// reader passes over without a limit.
bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > 127) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

json::R<FabricMod> parse_fabric_mod(std::string_view text) {
  if (nested_too_deep(text)) {
    json::Reader r(text);
    return fail(r.error("recursion limit exceeded"));
  }
  return json::read_document<FabricMod>(text, [](json::Reader& r, FabricMod& m) {
    return json::read_record(r, "FabricMod", fabric_fields(), m);
  });
}

std::optional<ModInfo> inspect_mod_bytes(std::string_view bytes) {
  auto archive = ZipArchive::from_bytes(bytes);
  if (!archive) return std::nullopt;

  if (auto entry = archive->open_entry("fabric.mod.json")) {
    // Once it opens, a broken fabric.mod.json decides: the other loaders are not looked at.
    auto text = entry->read_all(kMaxFabricMetadataBytes);
    if (!text || !valid_utf8(*text)) return std::nullopt;
    auto mod = parse_fabric_mod(*text);
    if (!mod) return std::nullopt;
    return ModInfo(std::move(*mod));
  }

  const auto names = archive->names();
  for (const auto& l : kLoaderEntries) {
    if (std::find(names.begin(), names.end(), l.entry) != names.end())
      return ModInfo(OtherLoader{l.loader});
  }
  return std::nullopt;
}

}  // namespace tavrin
