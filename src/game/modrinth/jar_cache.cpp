#include "game/modrinth/jar_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "game/modrinth/modrinth_api.h"

namespace tavrin::modrinth {

JarCache::JarCache(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

std::optional<JarCache::Identity> JarCache::identity_of(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

namespace {

// A file changed this close to its reading could be written again within the same tick of the
// file system's clock, same size and same times: only an older one is trusted to its identity.
// The later of the two times counts: a copy that sets the modification time back changes the
// file now all the same.
constexpr std::time_t kSettledSeconds = 2;

bool settled(const std::timespec& modified, const std::timespec& changed,
             const std::timespec& read_at) {
  const std::time_t last = std::max(modified.tv_sec, changed.tv_sec);
  return last + kSettledSeconds <= read_at.tv_sec;
}

}  // namespace

template <class T, class Read>
std::optional<T> JarCache::remembered(const std::filesystem::path& path,
                                      std::optional<T> Facts::*field, Read read) {
  const auto before = identity_of(path);
  if (!before) return read();  // gone or unreadable: the reading gives its own answer
  const std::string key = path.native();
  {
    std::lock_guard lock(mu_);
    if (auto it = index_.find(key); it != index_.end()) {
      Facts& facts = it->second->second;
      if (facts.identity == *before && facts.*field) {
        order_.splice(order_.begin(), order_, it->second);
        return facts.*field;
      }
    }
  }
  std::timespec read_at{};
  ::clock_gettime(CLOCK_REALTIME, &read_at);
  // Read without the lock: hashing a large jar must not hold up the other callers.
  std::optional<T> value = read();
  // A file written or replaced during the reading may have given a mix of two versions.
  if (!value || !settled(before->modified, before->changed, read_at) || identity_of(path) != before)
    return value;
  std::lock_guard lock(mu_);
  auto it = index_.find(key);
  if (it == index_.end()) {
    order_.emplace_front(key, Facts{*before, {}, {}});
    it = index_.emplace(key, order_.begin()).first;
    if (order_.size() > capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  } else {
    order_.splice(order_.begin(), order_, it->second);
  }
  Facts& facts = it->second->second;
  if (!(facts.identity == *before)) facts = Facts{*before, {}, {}};
  facts.*field = value;
  return value;
}

Result<std::string, IoError> JarCache::sha512_hex(const std::filesystem::path& jar) {
  std::optional<IoError> error;
  auto digest = remembered<std::string>(jar, &Facts::sha512, [&]() -> std::optional<std::string> {
    auto d = modrinth::sha512_hex(jar);
    if (d) return std::move(*d);
    error = d.error();
    return std::nullopt;
  });
  if (!digest) return fail(*error);
  return std::move(*digest);
}

std::optional<ModInfo> JarCache::inspect(const std::filesystem::path& jar) {
  return *remembered<std::optional<ModInfo>>(jar, &Facts::info, [&] {
    return std::optional<std::optional<ModInfo>>(inspect_mod_file(jar));
  });
}

void JarCache::keep_only(const std::filesystem::path& folder,
                         const std::vector<std::filesystem::path>& present) {
  std::unordered_set<std::string> kept;
  for (const auto& p : present) kept.insert(p.native());
  const std::filesystem::path dir = (folder / "").parent_path();  // with or without a final '/'
  std::lock_guard lock(mu_);
  for (auto it = order_.begin(); it != order_.end();) {
    if (std::filesystem::path(it->first).parent_path() == dir && !kept.count(it->first)) {
      index_.erase(it->first);
      it = order_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t JarCache::size() const {
  std::lock_guard lock(mu_);
  return order_.size();
}

}  // namespace tavrin::modrinth
