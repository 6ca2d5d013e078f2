// The Java command line of one launch: heap, the player's JVM options, the log configuration,
// the JVM arguments of the game and of the Fabric profile, the main class, the game arguments,
// then every "${key}" placeholder filled from a fixed table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/data_paths.h"
#include "app/error.h"
#include "game/install/install_game.h"
#include "game/install/version_json.h"
#include "game/launch/launch_request.h"

namespace tavrin {

inline constexpr const char* kLauncherName = "tavrin-launcher";

// The only features conditional arguments see.
const std::vector<std::string>& launch_features();

// The elements of `list` that apply with `features`, unsubstituted.
std::vector<std::string> collect_arguments(std::span<const Argument> list,
                                           std::span<const std::string> features);

// What the placeholders are filled from.
struct LaunchInputs {
  const LaunchRequest& request;
  // The signed-in player the game runs as.
  const std::string& player_name;
  const std::string& player_uuid;
  const std::string& access_token;
  const DataPaths& paths;
  const InstalledGame& game;
  const std::string& quick_play_target;
  const std::filesystem::path& natives;
};

// The sixteen (key, value) pairs, in substitution order.
std::vector<std::pair<std::string, std::string>> placeholder_table(const LaunchInputs& in);

// Replaces "${key}" for each pair in order; unknown keys stay.
std::string fill_placeholders(std::string text,
                              const std::vector<std::pair<std::string, std::string>>& table);

// The final argument list, with the automatic heap taken from `total_memory_mib`. Fails with
// InvalidVersion "classe principale absente" when neither version names a main class.
Outcome<std::vector<std::string>> build_launch_arguments(const LaunchInputs& in,
                                                         std::uint64_t total_memory_mib);

}  // namespace tavrin
