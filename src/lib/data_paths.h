// The data directory and its well-known members.
#pragma once

#include <filesystem>

#include "lib/error.h"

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
Outcome<DataPaths> data_paths();

}  // namespace tavrin
