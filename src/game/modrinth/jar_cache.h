// What the launcher learns from reading a jar (its SHA-512 and its inspection), kept in memory
// for the life of the process so that listing a large folder again reads nothing. An entry
// holds while the file keeps its device, inode, size, modification time and change time
// (nanoseconds; no program can set the change time back, as `cp -p` does the other); a file
// changed or replaced is read again, and so is one changed in the two seconds before its
// reading, until it is older. Nothing is written to disk.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "game/mods/mod_inspection.h"
#include "support/io_error.h"
#include "support/result.h"

namespace tavrin::modrinth {

// Entries kept at most: thousands of jars, a few megabytes.
inline constexpr std::size_t kJarCacheEntries = 4096;

// Thread-safe; a jar read by two callers at once may be read twice, never wrongly.
class JarCache {
 public:
  explicit JarCache(std::size_t capacity = kJarCacheEntries);
  JarCache(const JarCache&) = delete;
  JarCache& operator=(const JarCache&) = delete;

  // Lowercase hex SHA-512 of the file's whole content, or the file system's error (never
  // kept: a file unreadable now may be readable at the next call).
  Result<std::string, IoError> sha512_hex(const std::filesystem::path& jar);
  // inspect_mod_file of the jar.
  std::optional<ModInfo> inspect(const std::filesystem::path& jar);

  // Forgets the files directly in `folder` that are not among `present`, its current listing.
  void keep_only(const std::filesystem::path& folder,
                 const std::vector<std::filesystem::path>& present);
  std::size_t size() const;

 private:
  // What proves the file unchanged since it was read.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::timespec modified{};
    std::timespec changed{};
    bool operator==(const Identity& o) const {
      return device == o.device && inode == o.inode && size == o.size &&
             same_time(modified, o.modified) && same_time(changed, o.changed);
    }
    static bool same_time(const std::timespec& a, const std::timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
  };
  struct Facts {
    Identity identity;
    std::optional<std::string> sha512;
    std::optional<std::optional<ModInfo>> info;
  };
  using Order = std::list<std::pair<std::string, Facts>>;  // most recently used first

  static std::optional<Identity> identity_of(const std::filesystem::path& path);
  // The member `field` of the entry for `path` when it still holds; otherwise `read()` (none:
  // a failure, not kept), kept when the file did not change while it was read.
  template <class T, class Read>
  std::optional<T> remembered(const std::filesystem::path& path, std::optional<T> Facts::*field,
                              Read read);

  const std::size_t capacity_;
  mutable std::mutex mu_;
  Order order_;
  std::unordered_map<std::string, Order::iterator> index_;
};

}  // namespace tavrin::modrinth
