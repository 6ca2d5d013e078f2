#include "game/personal/personal_mods.h"

#include <algorithm>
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

void finish_personal_replacements(const std::filesystem::path& folder,
                                  ReplacementsInFlight& in_flight, DisabledModList& disabled) {
  finish_replacements(folder, in_flight, [&](const ReplacementEnd& end) {
    auto saved = disabled.change([&](std::vector<std::string>& list) {
      // Replaced: as the update would have renamed it. Never came: the name listed in advance
      // for it would switch off a later jar of that name.
      return end.replaced ? rename_listed(list, end.old_name, end.new_name)
                          : unlist_after(list, end.old_name, end.new_name);
    });
    return saved.ok();
  });
}

std::string list_personal_mods(const http::Client& client, const modrinth::Endpoints& endpoints,
                               modrinth::JarCache& jars, ReplacementsInFlight& in_flight,
                               const std::filesystem::path& folder, DisabledModList& disabled,
                               std::string_view game_version) {
  // An update a crash cut short leaves no pair behind, nor a name listed for nothing.
  finish_personal_replacements(folder, in_flight, disabled);
  const auto files = list_jars(folder);
  jars.keep_only(folder, files);
  auto mods = scan_personal_mods(jars, files, disabled.snapshot(), game_version);
  identify_personal_mods(client, endpoints, jars, mods, game_version);
  return json::dump_compact(personal_mods_json(mods));
}

Outcome<ListSave> update_personal_mod(const Downloader& downloader,
                                      const modrinth::Endpoints& endpoints,
                                      modrinth::JarCache& jars, ReplacementsInFlight& in_flight,
                                      const std::filesystem::path& folder, const std::string& id,
                                      std::string_view game_version, DisabledModList& disabled) {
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

  // Listings and launches leave this replacement alone until it is over; the same update
  // started twice waits here for the first.
  const auto claim = in_flight.claim(folder, new_name);
  // The note comes first, so that a crash leaves nothing listed that no note stands for. It
  // records what the new file will be: a later file of that name is no proof of this update.
  const ReplacementNote note{id, NewJar{(*file)->size, (*file)->hashes.find("sha512")->second}};
  if (auto noted = begin_replacement(folder, new_name, note); !noted)
    return fail(Error::io(noted.error()));
  // The new name is switched off before the new file can arrive (a failed save here is told by
  // the last one).
  bool listed = false;
  (void)disabled.change([&](List& list) {
    listed = list_after(list, id, new_name);
    return listed;  // nothing to save for a mod that is on
  });
  auto name = modrinth::download_version_file(downloader, it->second, folder);
  if (!name) {
    if (listed)
      (void)disabled.change([&](List& list) {
        return unlist_orphaned(list, id, new_name) || unlist_after(list, id, new_name);
      });
    end_replacement(folder, new_name);
    return fail(std::move(name).error());
  }
  // The new file is in place: only now may the old one go. Should that fail, both stay, the
  // new one switched off like the old one, and the note for the next listing.
  if (auto removed = remove_replaced_jar(folder, id, new_name); !removed)
    return fail(Error::io(removed.error()));
  auto saved = disabled.change([&](List& list) {
    // Switched on or removed meanwhile: the new name must not stay off in its stead.
    if (listed) unlist_orphaned(list, id, new_name);
    rename_listed(list, id, new_name);
    return true;
  });
  end_replacement(folder, new_name);
  return saved;
}

}  // namespace tavrin
