// Read-only zip archives over libzip: entries by exact name, whole reads with CRC-32 checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

struct zip;
struct zip_file;

namespace tavrin {

enum class ZipReadError {
  TooLarge,  // the entry holds more than the caller's limit
  Damaged,   // read error, bad data, CRC-32 or size mismatch
};

class ZipEntry {
 public:
  // Reads the entry whole, decompressed. More than `max_bytes` is refused before it is held:
  // the declared size is checked first and the data as it arrives.
  Result<std::string, ZipReadError> read_all(std::size_t max_bytes);

 private:
  friend class ZipArchive;
  struct Close {
    void operator()(zip_file* f) const;
  };
  ZipEntry(zip_file* f, std::optional<std::uint64_t> size) : file_(f), size_(size) {}
  std::unique_ptr<zip_file, Close> file_;
  std::optional<std::uint64_t> size_;
};

class ZipArchive {
 public:
  // Opens an archive held in memory; the bytes must outlive the archive.
  static std::optional<ZipArchive> from_bytes(std::string_view bytes);
  // Opens an archive file for reading; none when it is missing or no readable archive.
  static std::optional<ZipArchive> open_file(const std::filesystem::path& path);

  // The entry of exactly this name, or nothing when it is absent, encrypted, compressed
  // other than stored or deflate, or its local header is damaged.
  std::optional<ZipEntry> open_entry(std::string_view name);
  std::vector<std::string> names() const;

 private:
  struct Discard {
    void operator()(zip* z) const;
  };
  explicit ZipArchive(zip* z) : zip_(z) {}
  std::unique_ptr<zip, Discard> zip_;
};

}  // namespace tavrin
