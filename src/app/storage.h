// Disk use of the data directory, and the clean-up of old logs and crash reports.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrin {

struct StoragePart {
  std::string id;
  std::string label;
  std::uint64_t bytes = 0;
};

struct StorageUsage {
  std::vector<StoragePart> parts;
  std::uint64_t reclaimable = 0;
  std::string game_dir;
  std::string to_json() const;  // {"parts":[...],"reclaimable":N,"gameDir":"..."}
};

struct RemovableFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
};

// Sum of regular file lengths below `dir`, links never followed; 0 when unreadable.
std::uint64_t dir_size(const std::filesystem::path& dir);
// Files older than 14 days in the log folders (never "latest.log", links or folders).
// `now` is the wall-clock time to compare with (the current time when omitted).
std::vector<RemovableFile> removable_files(const std::filesystem::path& data_dir);
std::vector<RemovableFile> removable_files(const std::filesystem::path& data_dir,
                                           struct timespec now);
StorageUsage measure_storage(const std::filesystem::path& data_dir);
// Deletes what removable_files lists now; returns the bytes freed.
std::uint64_t clean_storage(const std::filesystem::path& data_dir);

// A path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace tavrin
