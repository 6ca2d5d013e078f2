// What the play command hands to the launch: the player's settings turned into launch values.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin {

// Where quick play connects: a server the player has joined, or a mode of the configuration
// (none: the configuration's own server).
struct LaunchTarget {
  enum class Kind { Server, GameMode };
  Kind kind = Kind::GameMode;
  std::string address;              // Server
  std::optional<std::string> mode;  // GameMode
  static LaunchTarget server(std::string address) { return {Kind::Server, std::move(address), {}}; }
  static LaunchTarget game_mode(std::optional<std::string> mode) {
    return {Kind::GameMode, {}, std::move(mode)};
  }
  bool operator==(const LaunchTarget&) const = default;
};

struct LaunchRequest {
  std::optional<std::uint64_t> memory_mib;  // maximum heap; none: automatic
  std::vector<std::string> java_args;       // already split
  std::vector<std::string> disabled_personal_mods;
  std::optional<std::set<std::string>> enabled_mods;  // none: the catalogue defaults
  bool fullscreen = false;
  LaunchTarget target;
  bool operator==(const LaunchRequest&) const = default;
};

}  // namespace tavrin
