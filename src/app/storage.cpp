/*
 * Measures the data directory by category and deletes old log files. Both the reclaimable figure
 * and the clean-up rest on the same listing of removable files, taken afresh by each call, so the
 * bytes freed can differ from those announced earlier. Folders are read through one shared walker
 * that does not follow the links it finds. A missing or unreadable folder simply counts as empty.
 */
#include "app/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "support/json_reader.h"
#include "support/text.h"

namespace tavrin {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMaxAgeSeconds = 1'209'600;  // 14 days

// Direct entries of a folder as (name, lstat) pairs; stops at the first listing error.
template <class F>
void for_each_entry(const fs::path& dir, F&& f) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  for (;;) {
    errno = 0;
    dirent* e = readdir(d);
    if (!e) break;
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // The entry's own data is read, not that of a link's target. When that fails the callback gets
    // null and must test for it; the pointer is valid only during the call.
    bool have = fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    f(name, have ? &st : nullptr);
  }
  closedir(d);
}

}  // namespace

std::uint64_t dir_size(const fs::path& dir) {
  std::uint64_t total = 0;
  for_each_entry(dir, [&](const std::string& name, const struct stat* st) {
    // Links and special files add nothing. Each nested folder is walked while its parent is still
    // open, so one directory handle is held per level.
    if (!st) return;
    if (S_ISDIR(st->st_mode))
      total += dir_size(dir / name);
    else if (S_ISREG(st->st_mode))
      total += static_cast<std::uint64_t>(st->st_size);
  });
  return total;
}

std::vector<RemovableFile> removable_files(const fs::path& data_dir) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The clock is read once, so all files are judged against the same instant.
  return removable_files(data_dir, now);
}

std::vector<RemovableFile> removable_files(const fs::path& data_dir, struct timespec now) {
  const fs::path folders[] = {data_dir / "logs", data_dir / "game" / "logs",
                              data_dir / "game" / "crash-reports"};
  std::vector<RemovableFile> out;
  for (const auto& folder : folders) {
    for_each_entry(folder, [&](const std::string& name, const struct stat* st) {
      // Only direct files of the three folders qualify; subfolders are not searched.
      if (!st || !S_ISREG(st->st_mode) || name == "latest.log") return;
      const auto& m = st->st_mtim;
      if (m.tv_sec > now.tv_sec || (m.tv_sec == now.tv_sec && m.tv_nsec > now.tv_nsec)) return;
      // Age strictly above 14 days, to the nanosecond.
      std::int64_t age_s = now.tv_sec - m.tv_sec;
      long age_ns = now.tv_nsec - m.tv_nsec;
      // Borrows a second when the nanoseconds go negative: a difference of 1209600 s and -100 ns
      // becomes 1209599 s and 999999900 ns, which is under the limit, so the file stays.
      if (age_ns < 0) {
        --age_s;
        age_ns += 1'000'000'000L;
      }
      // A file aged exactly 14 days is kept; one nanosecond more and it is listed.
      if (age_s < kMaxAgeSeconds || (age_s == kMaxAgeSeconds && age_ns == 0)) return;
      out.push_back({folder / name, static_cast<std::uint64_t>(st->st_size)});
    });
  }
  return out;
}

StorageUsage measure_storage(const fs::path& data_dir) {
  const fs::path game = data_dir / "game";
  StorageUsage u;
  u.parts = {
      {"assets", "Ressources du jeu", dir_size(data_dir / "assets")},
      {"java", "Java", dir_size(data_dir / "runtimes")},
      {"minecraft", "Minecraft et bibliothèques",
       dir_size(data_dir / "libraries") + dir_size(data_dir / "versions") +
           dir_size(data_dir / "natives")},
      {"mods", "Mods", dir_size(data_dir / "personal-mods") + dir_size(game / "mods")},
      {"worlds", "Mondes solo", dir_size(game / "saves")},
      {"screenshots", "Captures d'écran", dir_size(game / "screenshots")},
  };
  // The log and crash report folders belong to none of the parts above, so this amount is not
  // included in their sizes.
  for (const auto& f : removable_files(data_dir)) u.reclaimable += f.size;
  u.game_dir = path_text(game);
  return u;
}

std::uint64_t clean_storage(const fs::path& data_dir) {
  std::uint64_t freed = 0;
  // A file that cannot be deleted is left out of the total and does not stop the others.
  for (const auto& f : removable_files(data_dir)) {
    // unlink removes the entry itself; a link put in place meanwhile is not followed.
    if (::unlink(f.path.c_str()) == 0) freed += f.size;
  }
  return freed;
}

std::string StorageUsage::to_json() const {
  // The ordered JSON type keeps keys in insertion order; the plain one would sort them by name.
  auto parts_json = nlohmann::ordered_json::array();
  for (const auto& p : parts)
    parts_json.push_back({{"id", p.id}, {"label", p.label}, {"bytes", p.bytes}});
  nlohmann::ordered_json v = {
      {"parts", parts_json}, {"reclaimable", reclaimable}, {"gameDir", game_dir}};
  return json::dump_compact(v);
}

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

}  // namespace tavrin
