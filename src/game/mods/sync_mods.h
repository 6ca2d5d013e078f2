// Brings game/mods to exactly the mods of one launch: the enabled catalogue mods with all they
// require, downloaded and verified, plus the player's enabled, compatible personal jars.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/data_paths.h"
#include "app/error.h"
#include "game/download/install_progress.h"
#include "game/manifest/manifest.h"
#include "game/mods/jar_replacement.h"
#include "support/http.h"

namespace tavrin {

// The catalogue mods to install, in the order a depth-first walk from the enabled, available,
// visible roots reaches them; required mods are taken whatever their flags. Unknown ids are
// dropped; a cycle ends at the visited ids.
std::vector<const Mod*> wanted_mods(const Manifest& manifest, const std::set<std::string>& enabled);

// A catalogue file name that would leave game/mods or hide there: empty, holding a NUL, a '/'
// or a '\', or beginning with '.'.
bool unsafe_mod_file_name(const std::string& name);

// Runs the "mods" progress phase. The personal mods' updates in `in_flight` are left alone.
// Errors: Io, InvalidVersion "nom de fichier de mod invalide", and the download errors.
// Blocking.
Outcome<void> sync_mods(const Manifest& manifest, const std::set<std::string>& enabled,
                        const std::vector<std::string>& disabled_personal_mods,
                        const Downloader& downloader, const DataPaths& paths,
                        ReplacementsInFlight& in_flight, const ProgressSink& progress);

}  // namespace tavrin
