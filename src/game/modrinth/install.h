// Installing a Modrinth project and the projects it requires into the personal mods.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/modrinth/jar_cache.h"
#include "game/modrinth/modrinth_api.h"

namespace tavrin::modrinth {

// Projects looked up by one installation (version queries and version lookups together): a
// broken or hostile API could otherwise feed an endless chain of distinct requirements. More
// ids queued at once than that, or a chosen version whose dependencies were cut, end it too.
inline constexpr std::size_t kMaxInstallLookups = 300;
inline constexpr const char* kTooManyDependencies =
    "Ce mod demande trop de dépendances (plus de 300 projets) : installation arrêtée.";

// Why an installation stopped: a launcher error, or none when the walk outgrew its bound.
struct InstallFailure {
  std::optional<Error> error;
  // The error's message, or kTooManyDependencies.
  std::string text() const;
};

// The JSON filters of a version query: ["fabric"] and [game_version].
QueryPairs version_filters(std::string_view game_version);

// GET project/{id or slug}/version with the filters: the project's versions for them.
Outcome<std::vector<Version>> project_versions(const http::Client& client,
                                               const Endpoints& endpoints, std::string_view project,
                                               std::string_view game_version);

// The first release of the list, else its first version; none for an empty list.
const Version* best_version(const std::vector<Version>& versions);

// Installs `project` (id or slug) and, depth first, every project it requires that is not
// already in `folder` (recognised by the digests of its jars, read through `jars`), into `folder`.
// Gives the file names written, in download order; empty when the project was already there. Files
// written before a failure stay.
Result<std::vector<std::string>, InstallFailure> install_project(
    const Downloader& downloader, const Endpoints& endpoints, JarCache& jars,
    const std::filesystem::path& folder, std::string_view game_version, const std::string& project);

}  // namespace tavrin::modrinth
