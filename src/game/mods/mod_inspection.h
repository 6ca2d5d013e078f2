// What a mod archive is: a Fabric mod with its metadata, a mod for another loader, or no mod.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_reader.h"

namespace tavrin {

// The jar's fabric.mod.json.
struct FabricMod {
  std::string id;
  std::optional<std::string> name;
  std::string version;
  nlohmann::ordered_json depends = nlohmann::ordered_json::object();  // values kept generic
  bool operator==(const FabricMod&) const = default;
};

// A mod for a loader other than Fabric: "Quilt", "NeoForge" or "Forge".
struct OtherLoader {
  std::string name;
  bool operator==(const OtherLoader&) const = default;
};

using ModInfo = std::variant<FabricMod, OtherLoader>;

// fabric.mod.json is read into memory only up to this size; a larger one is no mod.
inline constexpr std::size_t kMaxFabricMetadataBytes = 4 * 1024 * 1024;

// Strict reading of a fabric.mod.json document.
json::R<FabricMod> parse_fabric_mod(std::string_view text);

// Inspects an archive held whole in memory. Nothing when it is no zip archive, its
// fabric.mod.json cannot be read or parsed, or it carries no known loader's metadata.
std::optional<ModInfo> inspect_mod_bytes(std::string_view bytes);
// The same for a jar on disk, read on the calling thread; nothing when it cannot be read.
std::optional<ModInfo> inspect_mod_file(const std::filesystem::path& path);

// The regular files directly in `dir` (links followed) whose extension is "jar" in any ASCII
// case, sorted by file name bytes. A folder that cannot be listed gives none; a step of the
// listing that fails is skipped, and the listing ends after a run of failed steps.
std::vector<std::filesystem::path> list_jars(const std::filesystem::path& dir);

// One step of reading a folder: the next entry's name, the end, or a failure of the reading
// itself (not of one entry).
struct FolderStep {
  enum class Kind { entry, end, failed };
  Kind kind = Kind::end;
  std::string name;
};

// `list_jars` over the steps `next` gives in place of the system's reading of `dir`; tests
// inject failing steps this way.
std::vector<std::filesystem::path> list_jars(const std::filesystem::path& dir,
                                             const std::function<FolderStep()>& next);

}  // namespace tavrin
