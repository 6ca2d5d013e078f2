/*
 * Gathers the skins to show: the player's own from the library folder and the default ones from a
 * game version's client jar. list_skins_blocking fills both lists and serialize_skin_library
 * writes them as one JSON object. An image that cannot be read is left out instead of failing the
 * list, so neither source can spoil the other.
 */
#include "skins/skin_listing.h"

#include "skins/skin_image.h"
#include "support/file_io.h"
#include "support/json_reader.h"

namespace tavrin {
namespace fs = std::filesystem;

namespace {}  // namespace

// Pairs of file name and model; their order here is the order in which the defaults are listed.
const std::vector<DefaultSkin>& default_skin_table() {
  static const std::vector<DefaultSkin> table = {
      {"steve", "classic"}, {"alex", "slim"},     {"ari", "classic"},
      {"efe", "slim"},      {"kai", "classic"},   {"makena", "slim"},
      {"noor", "slim"},     {"sunny", "classic"}, {"zuri", "classic"},
  };
  return table;
}

fs::path client_jar_path(const fs::path& data_dir, const std::string& version) {
  return data_dir / "versions" / version / (version + ".jar");
}

std::vector<SkinEntry> library_skins(const fs::path& data_dir) {
  std::vector<SkinEntry> out;
  for (auto& entry : load_skin_index(data_dir)) {
    const auto path = skin_file_path(data_dir, entry.id);
    // Unusable entries are skipped for this listing only; the index on disk is not changed.
    if (!path) continue;
    auto bytes = read_file(*path);
    if (!bytes) continue;
    out.push_back(SkinEntry{std::move(entry.id), std::move(entry.name), std::move(entry.model),
                            png_data_url(*bytes)});
  }
  return out;
}

std::vector<SkinEntry> default_skins(ZipArchive& jar) {
  std::vector<SkinEntry> out;
  for (const auto& row : default_skin_table()) {
    const std::string model = row.model;
    // The jar's folder for the "classic" model is called "wide", so the model name cannot be used
    // as the path.
    const std::string folder = model == "slim" ? "slim" : "wide";
    auto entry = jar.open_entry("assets/minecraft/textures/entity/player/" + folder + "/" +
                                row.name + ".png");
    // A jar without this image just yields a shorter list.
    if (!entry) continue;
    // A skin image is small; an entry larger than any skin is not read.
    auto bytes = entry->read_all(kMaxSkinBytes);
    if (!bytes) continue;
    std::string name = row.name;
    // Capitalises the first letter for display: "steve" becomes "Steve". The test limits the
    // arithmetic to a to z.
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
    // An id such as "default-steve" is not 16 hexadecimal digits, so it cannot coincide with a
    // library id and skin_file_path gives no path for it.
    out.push_back(SkinEntry{std::string("default-") + row.name, std::move(name), model,
                            png_data_url(*bytes)});
  }
  return out;
}

SkinLibrary list_skins_blocking(const fs::path& data_dir,
                                const std::optional<std::string>& game_version) {
  SkinLibrary skins;
  // Without a version, or with a jar that does not open, the defaults stay empty and the library
  // is still read.
  if (game_version) {
    if (auto jar = ZipArchive::open_file(client_jar_path(data_dir, *game_version)))
      skins.defaults = default_skins(*jar);
  }
  skins.library = library_skins(data_dir);
  return skins;
}

void serialize_skin_list(nlohmann::ordered_json& reply, const char* key,
                         const std::vector<SkinEntry>& entries) {
  // The array is assigned before the loop, so an empty list is written as []. The reference points
  // into reply, so no key may be added to reply while it is in use.
  auto& list = reply[key] = nlohmann::ordered_json::array();
  for (const auto& e : entries) list.push_back(skin_entry_json(e));
}

std::string serialize_skin_library(const SkinLibrary& skins) {
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  serialize_skin_list(reply, "library", skins.library);
  serialize_skin_list(reply, "defaults", skins.defaults);
  return json::dump_compact(reply);
}

}  // namespace tavrin
