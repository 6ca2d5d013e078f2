// The skins the page can offer: the library's, and the game's default skins read from the
// installed client jar.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "skins/skin_library.h"
#include "support/zip_archive.h"

namespace tavrin {

struct DefaultSkin {
  const char* name;   // as in the jar, lower case
  const char* model;  // "classic" or "slim"
};
// The game's nine default skins, in the order the page lists them.
const std::vector<DefaultSkin>& default_skin_table();

// versions/<version>/<version>.jar under the data directory.
std::filesystem::path client_jar_path(const std::filesystem::path& data_dir,
                                      const std::string& version);

// The reply of list_skins.
struct SkinLibrary {
  std::vector<SkinEntry> library;
  std::vector<SkinEntry> defaults;
};

// Index entries whose image can be read, in index order.
std::vector<SkinEntry> library_skins(const std::filesystem::path& data_dir);
// The rows of the table found and readable in the jar, in table order.
std::vector<SkinEntry> default_skins(ZipArchive& jar);
// Both lists; no default skins without a game version or without a readable jar.
SkinLibrary list_skins_blocking(const std::filesystem::path& data_dir,
                                const std::optional<std::string>& game_version);

// Writes one member of the reply: its key and its list of entries.
void serialize_skin_list(nlohmann::ordered_json& reply, const char* key,
                         const std::vector<SkinEntry>& entries);
// {"library":[...],"defaults":[...]}, compact.
std::string serialize_skin_library(const SkinLibrary& skins);

}  // namespace tavrin
