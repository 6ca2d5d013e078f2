// The data directory and its well-known members.
#pragma once

#include <filesystem>
#include <optional>

#include "app/error.h"

namespace tavrin {

struct DataPaths {
  std::filesystem::path root;
  std::filesystem::path libraries;
  std::filesystem::path assets;
  std::filesystem::path versions;
  std::filesystem::path runtimes;
  std::filesystem::path natives;
  std::filesystem::path logs;
  std::filesystem::path game_log;
  std::filesystem::path manifest;
  std::filesystem::path game;
  std::filesystem::path mods;
  std::filesystem::path personal_mods;
  std::filesystem::path quick_play;
  bool operator==(const DataPaths&) const = default;
};

// Computed anew from the home directory on every call; creates nothing.
// No home directory is the Io error "unknown path".
Outcome<DataPaths> data_paths();

// HOME when set and not empty, else the password-database entry of the real user.
std::optional<std::filesystem::path> home_directory();
// The layout under a given home (none: the "unknown path" error).
Outcome<DataPaths> data_paths_in(const std::optional<std::filesystem::path>& home);

}  // namespace tavrin
