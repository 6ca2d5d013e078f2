// Whether an inspected mod loads with the game version the launcher installs.
//
// A Fabric mod answers through the `minecraft` member of its `depends` map, read as a list of
// version predicates (terms such as ">=1.20.5 <1.21", "1.21.x", "~1.20"); a mod for another
// loader never loads.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/mods/mod_inspection.h"

namespace tavrin {

struct ModStatus {
  enum class Kind {
    Ok,
    Outdated,  // built_for: the version of the mod's first predicate (may be empty)
    Loader,    // loader: "Quilt", "NeoForge" or "Forge"
    Update,    // built_for and version; set by the personal-mods listing, never here
  };
  Kind kind = Kind::Ok;
  std::string built_for;
  std::string loader;
  std::string version;

  static ModStatus ok() { return {}; }
  static ModStatus outdated(std::string built_for) {
    return {Kind::Outdated, std::move(built_for), {}, {}};
  }
  static ModStatus other_loader(std::string loader) {
    return {Kind::Loader, {}, std::move(loader), {}};
  }
  bool operator==(const ModStatus&) const = default;
};

// {"kind":"ok"}, {"kind":"outdated","builtFor":…}, {"kind":"loader","loader":…},
// {"kind":"update","builtFor":…,"version":…}.
nlohmann::ordered_json mod_status_json(const ModStatus& status);

// A version as the predicates compare it: numbers, and a pre-release text (empty is one).
// Build metadata after "+" is dropped.
struct ModVersion {
  std::vector<std::uint64_t> components;  // never empty
  std::optional<std::string> pre;
};

// Nothing when the text is not a version: an empty piece, a piece that is not ASCII digits,
// a number beyond 64 bits.
std::optional<ModVersion> parse_mod_version(std::string_view text);

// Missing components count as 0; a release ranks above its pre-releases; pre-releases
// compare by their bytes.
std::strong_ordering compare_mod_versions(const ModVersion& a, const ModVersion& b);

// Whether one predicate (terms separated by Unicode white space) admits the game version.
bool predicate_holds(std::string_view predicate, std::string_view game_version);

// The status of a mod against the game version. Pure; never fails.
ModStatus mod_status(const ModInfo& info, std::string_view game_version);

}  // namespace tavrin
