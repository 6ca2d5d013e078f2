/*
 * Installs a Modrinth project, with the projects it requires, into a mods folder. The jars already
 * there are hashed and matched to their projects first; then a stack of project ids is worked
 * through, each one listed, narrowed to one version, downloaded and its requirements pushed. The
 * set of present projects and the set of queued ids keep repeats out, and one count of lookups
 * bounds the whole run.
 */
#include "game/modrinth/install.h"

#include <set>

#include "game/mods/mod_inspection.h"

namespace tavrin::modrinth {
namespace {

using Failure = Unexpected<InstallFailure>;

Failure failed(Error e) { return fail(InstallFailure{std::move(e)}); }

// The projects of the jars already in the folder; none looked up when the folder has no jar.
Outcome<std::set<std::string>> installed_projects(const http::Client& client,
                                                  const Endpoints& endpoints, JarCache& jars,
                                                  const std::filesystem::path& folder) {
  std::vector<std::string> hashes;
  const auto files = list_jars(folder);
  jars.keep_only(folder, files);
  for (const auto& jar : files) {
    auto digest = jars.sha512_hex(jar);
    if (digest) hashes.push_back(std::move(*digest));  // an unreadable jar counts as none
  }
  std::set<std::string> projects;
  if (hashes.empty()) return projects;
  auto known = versions_by_hash(client, endpoints, hashes);
  if (!known) return fail(std::move(known).error());
  // A jar whose hash is not in the answer adds nothing, and several jars of one project make one
  // entry.
  for (const auto& [hash, version] : *known) projects.insert(version.project_id);
  return projects;
}

// Needed for a dependency that names only a version: the sets in install_project hold project ids,
// so the version must be traced to its project first.
Outcome<std::string> project_of_version(const http::Client& client, const Endpoints& endpoints,
                                        const std::string& version_id) {
  auto body = get_body(client, endpoints.api + "/version/" + path_segment(version_id));
  if (!body) return fail(std::move(body).error());
  auto version = parse_version(*body);
  if (!version) return fail(decoding_error());
  return std::move(version->project_id);
}

}  // namespace

// A failure without an error stands for an exceeded bound or a cut dependency list.
std::string InstallFailure::text() const {
  return error ? error->message() : std::string(kTooManyDependencies);
}

// Each value is a JSON array in text form: game version 1.2.3 gives loaders ["fabric"] and
// game_versions ["1.2.3"].
QueryPairs version_filters(std::string_view game_version) {
  const nlohmann::ordered_json loaders = nlohmann::ordered_json::array({"fabric"});
  const nlohmann::ordered_json versions =
      nlohmann::ordered_json::array({std::string(game_version)});
  return {{"loaders", json::dump_compact(loaders)},
          {"game_versions", json::dump_compact(versions)}};
}

// An empty list is a success here; install_project is what turns it into an error.
Outcome<std::vector<Version>> project_versions(const http::Client& client,
                                               const Endpoints& endpoints, std::string_view project,
                                               std::string_view game_version) {
  auto url = modrinth_url(endpoints.api, "project/" + path_segment(project) + "/version",
                          version_filters(game_version));
  if (!url) return fail(std::move(url).error());
  auto body = get_body(client, *url);
  if (!body) return fail(std::move(body).error());
  auto versions = parse_version_list(*body);
  if (!versions) return fail(decoding_error());
  return std::move(*versions);
}

// The order of the list decides: beta, release A, release B gives release A, while beta, alpha
// gives the beta. The result points into `versions`, which must outlive it, and is null only for
// an empty list.
const Version* best_version(const std::vector<Version>& versions) {
  for (const Version& v : versions)
    if (v.version_type == "release") return &v;
  return versions.empty() ? nullptr : &versions.front();
}

Result<std::vector<std::string>, InstallFailure> install_project(
    const Downloader& downloader, const Endpoints& endpoints, JarCache& jars,
    const std::filesystem::path& folder, std::string_view game_version,
    const std::string& project) {
  const http::Client& client = downloader.client;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return failed(Error::io(IoError::from(ec)));

  auto installed = installed_projects(client, endpoints, jars, folder);
  if (!installed) return failed(std::move(installed).error());
  std::set<std::string>& present = *installed;

  // Every id queued in this call, and every version already looked up: a requirement named
  // again (by a second version, or a thousand times by one) costs nothing more.
  std::vector<std::string> stack{project};
  std::set<std::string> queued{project};
  std::set<std::string> looked_up;
  std::vector<std::string> written;
  std::size_t lookups = 0;
  // Counts first and compares after, so exactly kMaxInstallLookups lookups pass and the next is
  // refused before its request. Project and version lookups share the count.
  auto count_lookup = [&] { return ++lookups <= kMaxInstallLookups; };

  while (!stack.empty()) {
    // Taken from the back, so the requirement pushed last is handled first, along with its own
    // requirements.
    const std::string id = std::move(stack.back());
    stack.pop_back();
    if (!count_lookup()) return fail(InstallFailure{});
    auto versions = project_versions(client, endpoints, id, game_version);
    if (!versions) return failed(std::move(versions).error());
    const Version* chosen = best_version(*versions);
    // Holds for a required project too: one without a version for this game ends the whole
    // installation.
    if (!chosen) return failed(Error::no_update());
    // Already present, or chosen earlier in this call: this also ends requirement cycles.
    if (!present.insert(chosen->project_id).second) continue;

    auto name = download_version_file(downloader, *chosen, folder);
    if (!name) return failed(std::move(name).error());
    written.push_back(std::move(*name));

    // A cut list may lack a required project, so the installation cannot be reported as complete.
    if (chosen->dependencies_cut) return fail(InstallFailure{});
    for (const Dependency& dep : chosen->dependencies) {
      if (dep.dependency_type != "required") continue;
      std::string required;
      // The project id is preferred because it spares the extra lookup that a version id needs.
      if (dep.project_id) {
        required = *dep.project_id;
      } else if (dep.version_id) {
        if (!looked_up.insert(*dep.version_id).second) continue;
        if (!count_lookup()) return fail(InstallFailure{});
        auto owner = project_of_version(client, endpoints, *dep.version_id);
        if (!owner) return failed(std::move(owner).error());
        required = std::move(*owner);
      } else {
        continue;
      }
      // The first id is queued as the caller wrote it; should the service's project id differ, the
      // repeat is only caught by `present` after its lookup.
      if (present.count(required) || !queued.insert(required).second) continue;
      stack.push_back(std::move(required));
      // Each queued id costs a lookup when it comes off the stack: past the bound the
      // installation cannot end within it.
      if (stack.size() > kMaxInstallLookups) return fail(InstallFailure{});
    }
  }
  // File names in download order; empty when the project was already in the folder.
  return written;
}

}  // namespace tavrin::modrinth
