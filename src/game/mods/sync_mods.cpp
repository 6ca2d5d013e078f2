#include "game/mods/sync_mods.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "game/download/download.h"
#include "game/mods/compatibility.h"
#include "game/mods/jar_replacement.h"
#include "game/mods/mod_inspection.h"
#include "support/file_io.h"
#include "support/text.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::string name_text(const fs::path& p) { return utf8_lossy(p.filename().native()); }

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Step 1: the personal jars switched on whose mod loads with the game version.
std::vector<fs::path> personal_jars(const DataPaths& paths,
                                    const std::vector<std::string>& disabled,
                                    const std::string& game_version,
                                    ReplacementsInFlight& in_flight) {
  // So that an update cut short adds no second copy. The launch's copy of the switched-off
  // list is no place to settle a note's end: the notes stay for the next listing.
  finish_replacements(paths.personal_mods, in_flight);
  std::vector<fs::path> kept;
  for (auto& jar : list_jars(paths.personal_mods)) {
    if (contains(disabled, name_text(jar))) continue;
    const auto info = inspect_mod_file(jar);
    if (!info || mod_status(*info, game_version).kind != ModStatus::Kind::Ok) continue;
    kept.push_back(std::move(jar));
  }
  return kept;
}

bool vanished(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// A jar in any case of its extension: a personal mod may be named so, and once switched off
// or removed nothing else would take its copy out of the game.
bool jar_name(std::string_view name) {
  return name.size() >= 4 && ascii_iequals(name.substr(name.size() - 4), ".jar");
}

// Step 7: every jar that this launch does not want, and the temporaries of copies that a
// crash cut short.
Outcome<void> remove_stale_jars(const fs::path& mods, const std::set<std::string>& wanted) {
  std::error_code ec;
  fs::directory_iterator it(mods, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = name_text(it->path());
    const bool stale = (jar_name(name) && !wanted.count(name)) || copy_temporary_name(name);
    if (!stale) continue;
    if (::unlink(it->path().c_str()) != 0) return fail(Error::io(IoError::last()));
  }
  if (ec) return fail(Error::io(IoError::from(ec)));
  return {};
}

}  // namespace

std::vector<const Mod*> wanted_mods(const Manifest& manifest,
                                    const std::set<std::string>& enabled) {
  std::vector<std::string> stack;
  for (const auto& m : manifest.mods)
    if (m.available && !m.hidden && enabled.count(m.id)) stack.push_back(m.id);
  std::set<std::string> visited;
  std::vector<const Mod*> wanted;
  while (!stack.empty()) {
    std::string id = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    auto mod = std::find_if(manifest.mods.begin(), manifest.mods.end(),
                            [&](const Mod& m) { return m.id == id; });
    if (mod == manifest.mods.end()) continue;
    stack.insert(stack.end(), mod->requires_.begin(), mod->requires_.end());
    wanted.push_back(&*mod);
  }
  return wanted;
}

bool unsafe_mod_file_name(const std::string& name) {
  // An empty name would stand for game/mods itself; a NUL would cut the name short at the
  // system call, so the file written would not be the one checked.
  return name.empty() || name.find('\0') != std::string::npos ||
         name.find_first_of("/\\") != std::string::npos || name.front() == '.';
}

Outcome<void> sync_mods(const Manifest& manifest, const std::set<std::string>& enabled,
                        const std::vector<std::string>& disabled_personal_mods,
                        const Downloader& downloader, const DataPaths& paths,
                        ReplacementsInFlight& in_flight, const ProgressSink& progress) {
  const auto personal =
      personal_jars(paths, disabled_personal_mods, manifest.minecraft.version, in_flight);

  std::error_code ec;
  fs::create_directories(paths.mods, ec);
  if (ec) return fail(Error::io(IoError::from(ec)));

  std::vector<const ModFile*> files;
  for (const Mod* m : wanted_mods(manifest, enabled))
    if (m->file) files.push_back(&*m->file);
  for (const ModFile* f : files)
    if (unsafe_mod_file_name(f->filename))
      return fail(Error::invalid_version("nom de fichier de mod invalide"));
  std::set<std::string> wanted_names;
  for (const ModFile* f : files) wanted_names.insert(f->filename);

  TAVRIN_TRY(remove_stale_jars(paths.mods, wanted_names));

  std::vector<Download> jobs;
  for (const ModFile* f : files)
    jobs.push_back(
        Download{f->size, FileHash::sha512(f->sha512), f->url, paths.mods / f->filename, false});
  TAVRIN_TRY(download_all(downloader, std::move(jobs), mods_progress(progress)));

  std::set<std::string> catalogue_ids;
  for (const auto& name : wanted_names)
    if (auto info = inspect_mod_file(paths.mods / name))
      if (const auto* fabric = std::get_if<FabricMod>(&*info)) catalogue_ids.insert(fabric->id);

  for (const auto& jar : personal) {
    const std::string name = name_text(jar);
    bool duplicate = wanted_names.count(jar.filename().native()) > 0;
    if (!duplicate) {
      const auto info = inspect_mod_file(jar);
      const auto* fabric = info ? std::get_if<FabricMod>(&*info) : nullptr;
      duplicate = fabric && catalogue_ids.count(fabric->id);
    }
    if (duplicate) {
      std::fprintf(stderr, "[mods] %s ignoré : déjà fourni par le catalogue Tavrin\n",
                   name.c_str());
      continue;
    }
    if (auto copied = copy_file_replacing(jar, paths.mods / jar.filename()); !copied) {
      // Removed since the listing (by the player, or by its update): not in this game, as it
      // would not be in the next.
      if (copied.error().code == ENOENT && vanished(jar)) continue;
      return fail(Error::io(copied.error()));
    }
  }
  // The renames of the copies (and of the downloads) reach the disk before the game starts.
  sync_directory(paths.mods);
  return {};
}

}  // namespace tavrin
