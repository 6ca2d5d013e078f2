// The player's own mods in `personal-mods`: their listing with game-version status and
// Modrinth identity, and their update to the version Modrinth offers.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/modrinth/jar_cache.h"
#include "game/modrinth/modrinth_api.h"
#include "game/mods/compatibility.h"
#include "game/mods/jar_replacement.h"
#include "game/personal/disabled_list.h"

namespace tavrin {

struct PersonalMod {
  std::string id;  // the file name, also `filename`
  std::string name;
  std::optional<std::string> version;
  std::string filename;
  std::optional<std::string> source;  // always none
  std::optional<std::string> project_id;
  bool enabled = true;
  ModStatus status;
  std::filesystem::path path;  // the jar itself; not sent
  bool operator==(const PersonalMod&) const = default;
};

// Each function reads a jar through `jars`, which remembers what it read.

// One record per jar that inspection recognises, in the order of `files`.
std::vector<PersonalMod> scan_personal_mods(modrinth::JarCache& jars,
                                            const std::vector<std::filesystem::path>& files,
                                            const std::vector<std::string>& disabled,
                                            std::string_view game_version);

// Sets `project_id` from one digest lookup and turns "outdated" into "update" where Modrinth
// offers a version for the game version. A failed request only writes its "[mods] " line.
void identify_personal_mods(const http::Client& client, const modrinth::Endpoints& endpoints,
                            modrinth::JarCache& jars, std::vector<PersonalMod>& mods,
                            std::string_view game_version);

// The page's records, keys in order.
nlohmann::ordered_json personal_mods_json(const std::vector<PersonalMod>& mods);

// Finishes off, in `folder`, the updates a crash cut short, and brings `disabled` to how each
// ended.
void finish_personal_replacements(const std::filesystem::path& folder,
                                  ReplacementsInFlight& in_flight, DisabledModList& disabled);

// The listing of `folder` as compact JSON, once the updates a crash cut short are finished off.
std::string list_personal_mods(const http::Client& client, const modrinth::Endpoints& endpoints,
                               modrinth::JarCache& jars, ReplacementsInFlight& in_flight,
                               const std::filesystem::path& folder, DisabledModList& disabled,
                               std::string_view game_version);

// Replaces the personal mod `id` in `folder` by the version Modrinth offers for it and carries
// its switched-off state over to the new name, in its place in `disabledPersonalMods`. Under
// another name, a crash at any moment leaves the mod in one state: a switched-off mod stays
// off (the new name is listed before the new file arrives), and the old file, should both be
// left, goes at the next listing or launch (see game/mods/jar_replacement.h); the next listing
// also takes out a new name listed for a file that never came. An update of the same mod to the
// same name already under way is waited for. Gives the last save's outcome, or the error that
// ended the update.
Outcome<ListSave> update_personal_mod(const Downloader& downloader,
                                      const modrinth::Endpoints& endpoints,
                                      modrinth::JarCache& jars, ReplacementsInFlight& in_flight,
                                      const std::filesystem::path& folder, const std::string& id,
                                      std::string_view game_version, DisabledModList& disabled);

}  // namespace tavrin
