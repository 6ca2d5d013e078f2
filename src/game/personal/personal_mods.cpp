#include "game/personal/personal_mods.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "game/mods/jar_replacement.h"
#include "game/mods/mod_file_name.h"
#include "support/text.h"

namespace tavrin {
namespace {

void diagnostic(const std::string& text) {
  // One write per line so that concurrent listings do not interleave.
  const std::string line = "[mods] " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A mod of another loader is named after its file, without its trailing ".jar"s.
std::string name_without_jar(std::string name) {
  constexpr std::string_view kJar = ".jar";
  while (name.size() >= kJar.size() &&
         name.compare(name.size() - kJar.size(), kJar.size(), kJar) == 0)
    name.resize(name.size() - kJar.size());
  return name;
}

// `to` right after each entry equal to `from` (listed in advance), and taken out again.
void list_after(std::vector<std::string>& disabled, const std::string& from,
                const std::string& to) {
  for (std::size_t i = 0; i < disabled.size(); ++i)
    if (disabled[i] == from)
      disabled.insert(disabled.begin() + static_cast<std::ptrdiff_t>(++i), to);
}

void unlist_after(std::vector<std::string>& disabled, const std::string& from,
                  const std::string& to) {
  for (std::size_t i = 0; i + 1 < disabled.size(); ++i)
    if (disabled[i] == from && disabled[i + 1] == to)
      disabled.erase(disabled.begin() + static_cast<std::ptrdiff_t>(i + 1));
}

// Each entry equal to `from` becomes `to` in its place; one that list_after followed with `to`
// is dropped instead.
void rename_listed(std::vector<std::string>& disabled, const std::string& from,
                   const std::string& to) {
  for (std::size_t i = 0; i < disabled.size(); ++i) {
    if (disabled[i] != from) continue;
    if (i + 1 < disabled.size() && disabled[i + 1] == to) {
      disabled.erase(disabled.begin() + static_cast<std::ptrdiff_t>(i--));
    } else {
      disabled[i] = to;
    }
  }
}

}  // namespace

std::vector<PersonalMod> scan_personal_mods(modrinth::JarCache& jars,
                                            const std::vector<std::filesystem::path>& files,
                                            const std::vector<std::string>& disabled,
                                            std::string_view game_version) {
  std::vector<PersonalMod> out;
  for (const auto& path : files) {
    auto info = jars.inspect(path);
    if (!info) continue;
    PersonalMod mod;
    mod.filename = utf8_lossy(path.filename().native());
    mod.id = mod.filename;
    if (const auto* fabric = std::get_if<FabricMod>(&*info)) {
      mod.name = fabric->name.value_or(fabric->id);
      mod.version = fabric->version;
    } else {
      mod.name = name_without_jar(mod.filename);
    }
    mod.enabled = std::find(disabled.begin(), disabled.end(), mod.filename) == disabled.end();
    mod.status = mod_status(*info, game_version);
    mod.path = path;
    out.push_back(std::move(mod));
  }
  return out;
}

void identify_personal_mods(const http::Client& client, const modrinth::Endpoints& endpoints,
                            modrinth::JarCache& jars, std::vector<PersonalMod>& mods,
                            std::string_view game_version) {
  std::vector<std::string> hashes;
  for (const auto& mod : mods) {
    auto digest = jars.sha512_hex(mod.path);
    hashes.push_back(digest ? std::move(*digest) : std::string());  // unreadable: empty
  }

  // Sent on every listing, also with no hash at all.
  if (auto known = modrinth::versions_by_hash(client, endpoints, hashes)) {
    for (std::size_t i = 0; i < mods.size(); ++i)
      if (auto it = known->find(hashes[i]); it != known->end())
        mods[i].project_id = it->second.project_id;
  } else {
    diagnostic("Modrinth injoignable pour identifier les mods : " + known.error().message());
  }

  std::vector<std::size_t> outdated;
  std::vector<std::string> outdated_hashes;
  for (std::size_t i = 0; i < mods.size(); ++i) {
    if (mods[i].status.kind != ModStatus::Kind::Outdated) continue;
    outdated.push_back(i);
    outdated_hashes.push_back(hashes[i]);
  }
  if (outdated.empty()) return;
  auto offered = modrinth::updates_by_hash(client, endpoints, outdated_hashes, game_version);
  if (!offered) {
    diagnostic("Modrinth injoignable pour les mises à jour : " + offered.error().message());
    return;
  }
  for (std::size_t k = 0; k < outdated.size(); ++k) {
    auto it = offered->find(outdated_hashes[k]);
    if (it == offered->end()) continue;
    ModStatus& status = mods[outdated[k]].status;
    status.kind = ModStatus::Kind::Update;
    status.version = it->second.version_number;
  }
}

nlohmann::ordered_json personal_mods_json(const std::vector<PersonalMod>& mods) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& m : mods) {
    out.push_back({
        {"id", m.id},
        {"name", m.name},
        {"version", json::or_null(m.version)},
        {"filename", m.filename},
        {"source", json::or_null(m.source)},
        {"projectId", json::or_null(m.project_id)},
        {"enabled", m.enabled},
        {"status", mod_status_json(m.status)},
    });
  }
  return out;
}

std::string list_personal_mods(const http::Client& client, const modrinth::Endpoints& endpoints,
                               modrinth::JarCache& jars, const std::filesystem::path& folder,
                               const std::vector<std::string>& disabled,
                               std::string_view game_version) {
  finish_replacements(folder);  // an update a crash cut short leaves no pair behind
  const auto files = list_jars(folder);
  jars.keep_only(folder, files);
  auto mods = scan_personal_mods(jars, files, disabled, game_version);
  identify_personal_mods(client, endpoints, jars, mods, game_version);
  return json::dump_compact(personal_mods_json(mods));
}

Outcome<ListSave> update_personal_mod(const Downloader& downloader,
                                      const modrinth::Endpoints& endpoints,
                                      modrinth::JarCache& jars, const std::filesystem::path& folder,
                                      const std::string& id, std::string_view game_version,
                                      DisabledModList& disabled) {
  using List = std::vector<std::string>;
  auto valid = valid_mod_file_name(id);
  if (!valid) return fail(Error::not_a_mod(id));
  const std::filesystem::path old_file = folder / *valid;
  auto digest = jars.sha512_hex(old_file);
  if (!digest) return fail(Error::io(digest.error()));
  auto offered = modrinth::updates_by_hash(downloader.client, endpoints, {*digest}, game_version);
  if (!offered) return fail(std::move(offered).error());
  auto it = offered->find(*digest);
  if (it == offered->end()) return fail(Error::no_update());
  auto file = modrinth::version_file(it->second);
  if (!file) return fail(std::move(file).error());
  const std::string new_name = (*file)->filename;

  if (new_name == id) {
    // Replaced in place by a rename: the mod keeps its name and its state.
    auto name = modrinth::download_version_file(downloader, it->second, folder);
    if (!name) return fail(std::move(name).error());
    return disabled.change([](List&) { return true; });  // saved also when nothing was renamed
  }

  // The new name is switched off before the new file can arrive (a failed save here is told by
  // the last one), and the note lets a crash after its arrival be finished off.
  bool was_off = false;
  (void)disabled.change([&](List& list) {
    const std::size_t before = list.size();
    list_after(list, id, new_name);
    was_off = list.size() != before;
    return was_off;  // nothing to save for a mod that is on
  });
  auto undo = [&] {
    end_replacement(folder, new_name);
    if (was_off)
      (void)disabled.change([&](List& list) {
        unlist_after(list, id, new_name);
        return true;
      });
  };
  if (auto noted = begin_replacement(folder, id, new_name); !noted) {
    undo();
    return fail(Error::io(noted.error()));
  }
  auto name = modrinth::download_version_file(downloader, it->second, folder);
  if (!name) {
    undo();
    return fail(std::move(name).error());
  }
  // The new file is in place: only now may the old one go. Should that fail, both stay, the
  // new one switched off like the old one.
  if (::unlink(old_file.c_str()) != 0) return fail(Error::io(IoError::last()));
  end_replacement(folder, new_name);
  return disabled.change([&](List& list) {
    rename_listed(list, id, new_name);
    return true;
  });
}

}  // namespace tavrin
