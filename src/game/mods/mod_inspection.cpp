/*
 * Tells what a mod archive is by looking inside it, and lists the jars of a folder. Both inspect
 * functions open the archive and pass it to one shared routine, which tries fabric.mod.json first
 * and then searches the entry names for marks of other loaders. Fabric metadata passes a nesting
 * check before the JSON reader sees it, and is then read through a table of fields. The listing
 * takes its steps from a callback, so the same filtering and sorting serve the system's folder
 * reading and any other source.
 */
#include "game/mods/mod_inspection.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "support/json_fields.h"
#include "support/text.h"
#include "support/zip_archive.h"

namespace tavrin {
namespace {

json::Status read_depends(json::Reader& r, nlohmann::ordered_json& out) {
  auto tok = r.peek();
  if (!tok) return fail(std::move(tok).error());
  // The kind is checked first because the generic read below would also take a list, a number or a
  // string.
  if (*tok != json::Reader::Token::Object) return fail(r.invalid_type("a map"));
  auto v = r.value();  // a repeated key keeps its last value
  if (!v) return fail(std::move(v).error());
  out = std::move(*v);
  return {};
}

const std::vector<json::Field<FabricMod>>& fabric_fields() {
  using json::Presence;
  static const std::vector<json::Field<FabricMod>> fields = {
      json::member("id", Presence::Required, &FabricMod::id),
      json::member("name", Presence::Optional, &FabricMod::name),
      json::member("version", Presence::Required, &FabricMod::version),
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
// The first entry found wins, so a jar with both quilt.mod.json and mcmod.info is reported as
// "Quilt".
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
  // Brackets inside strings do not count. `escaped` skips the character after a backslash, so that
  // an escaped quote does not end the string.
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
      // 127 open levels pass and the 128th is refused.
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
    // This reader parses nothing; it is made only to shape the error like those of a real parse.
    json::Reader r(text);
    return fail(r.error("recursion limit exceeded"));
  }
  return json::read_document<FabricMod>(text, [](json::Reader& r, FabricMod& m) {
    return json::read_record(r, "FabricMod", fabric_fields(), m);
  });
}

namespace {

std::optional<ModInfo> inspect_archive(std::optional<ZipArchive> archive) {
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

// "jar" after the last '.', in any ASCII case; a leading '.' alone starts no extension.
bool has_jar_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  // For "a.jar" the dot is at 1 and 5 - 1 = 4, the dot and three letters. ".jar" is refused, while
  // ".a.jar" passes, as its last dot is not at the start.
  if (dot == std::string::npos || dot == 0 || name.size() - dot != 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    char c = name[dot + 1 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "jar"[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<ModInfo> inspect_mod_bytes(std::string_view bytes) {
  return inspect_archive(ZipArchive::from_bytes(bytes));
}

std::optional<ModInfo> inspect_mod_file(const std::filesystem::path& path) {
  return inspect_archive(ZipArchive::open_file(path));
}

std::vector<std::filesystem::path> list_jars(const std::filesystem::path& dir) {
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return {};
  auto jars = list_jars(dir, [folder] {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Clearing it before each call is what tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry != nullptr) return FolderStep{FolderStep::Kind::entry, entry->d_name};
    return FolderStep{errno == 0 ? FolderStep::Kind::end : FolderStep::Kind::failed, {}};
  });
  ::closedir(folder);
  return jars;
}

std::vector<std::filesystem::path> list_jars(const std::filesystem::path& dir,
                                             const std::function<FolderStep()>& next) {
  namespace fs = std::filesystem;
  // A reading that fails again and again will not get past the entry it stands at.
  constexpr int kFailedStepsInARow = 16;
  std::vector<std::pair<std::string, fs::path>> found;
  for (int failed = 0; failed < kFailedStepsInARow;) {
    const FolderStep step = next();
    if (step.kind == FolderStep::Kind::end) break;
    if (step.kind == FolderStep::Kind::failed) {
      ++failed;
      continue;
    }
    // Only failures in a row count: 15 of them, one entry and 15 more do not end the listing, but
    // 16 together do. The jars found by then are still returned.
    failed = 0;
    if (!has_jar_extension(step.name)) continue;
    const fs::path path = dir / step.name;
    std::error_code st;
    // A link to a regular file counts as a jar; a dangling link or a folder named "x.jar" is
    // passed over.
    if (!fs::is_regular_file(fs::status(path, st)) || st) continue;  // follows links
    found.emplace_back(step.name, path);
  }
  // Folder reading promises no order, so sorting by name makes the result the same each time for
  // the same files.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> jars;
  for (auto& f : found) jars.push_back(std::move(f.second));
  return jars;
}

}  // namespace tavrin
