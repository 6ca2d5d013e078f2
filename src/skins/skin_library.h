// The player's own skins: skins/<id>.png for each distinct image and skins/index.json naming
// them, in the order they were added.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "skins/skin_error.h"

namespace tavrin {

struct IndexEntry {
  std::string id;
  std::string name;   // already cleaned
  std::string model;  // as the page gave it ("classic", "slim")
  bool operator==(const IndexEntry&) const = default;
};

// One skin as the page receives it; `texture` is a PNG data URL of the image.
struct SkinEntry {
  std::string id;
  std::string name;
  std::string model;
  std::string texture;
  bool operator==(const SkinEntry&) const = default;
};

// data_dir/skins
std::filesystem::path skins_dir(const std::filesystem::path& data_dir);
// data_dir/skins/<id>.png; none for anything but a skin identifier.
std::optional<std::filesystem::path> skin_file_path(const std::filesystem::path& data_dir,
                                                    std::string_view id);

// The index; a missing or damaged index.json reads as an empty list, silently.
std::vector<IndexEntry> load_skin_index(const std::filesystem::path& data_dir);
// Writes the whole index, pretty-printed, creating the folder first.
SkinResult<void> save_skin_index(const std::filesystem::path& data_dir,
                                 const std::vector<IndexEntry>& entries);

// Trimmed, without trailing ".png" suffixes, at most 32 characters, "Skin" when empty.
std::string clean_skin_name(std::string_view name);
// "data:image/png;base64," and the standard Base64 of the bytes.
std::string png_data_url(std::string_view bytes);
nlohmann::ordered_json skin_entry_json(const SkinEntry& entry);
std::string serialize_skin_entry(const SkinEntry& entry);

// The library commands. Ids that name no entry change nothing.
SkinResult<SkinEntry> add_skin(const std::filesystem::path& data_dir, std::string_view bytes,
                               std::string_view name, const std::string& model);
SkinResult<std::string> rename_skin(const std::filesystem::path& data_dir, std::string_view id,
                                    std::string_view name);
SkinResult<void> remove_skin(const std::filesystem::path& data_dir, std::string_view id);

}  // namespace tavrin
