#include "game/install/install_game.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "build_settings.h"
#include "game/download/download.h"
#include "game/install/asset_index.h"
#include "game/install/maven.h"
#include "game/install/rules.h"
#include "game/install/version_manifest.h"
#include "game/java/install_java.h"
#include "game/java/runtime_root.h"
#include "support/connection_pool.h"
#include "support/file_io.h"
#include "support/http_json.h"
#include "support/text.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

Error outside_folder(std::string_view name) {
  return Error::invalid_version("chemin hors du dossier : " + utf8_lossy(name));
}

// A name used as one path segment (a folder or file name).
Outcome<void> check_segment(std::string_view name) {
  if (!is_plain_segment(name)) return fail(outside_folder(name));
  return {};
}

// A relative path that may hold several segments but never leaves its folder: not empty, not
// absolute, no parent-directory segment, no NUL.
Outcome<void> check_relative(std::string_view rel) {
  bool ok = !rel.empty() && rel.front() != '/' && rel.find('\0') == std::string_view::npos;
  for (std::size_t start = 0; ok;) {
    std::size_t slash = rel.find('/', start);
    std::string_view seg =
        rel.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (seg == "..") ok = false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!ok) return fail(outside_folder(rel));
  return {};
}

bool exists_following_links(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// 1. The game's own version JSON, fetched through the version list only when missing.
Outcome<VersionJson> vanilla_json(const Downloader& downloader, const DataPaths& paths,
                                  const GameTarget& target, const InstallEndpoints& endpoints) {
  const std::string& v = target.version;
  TAVRIN_TRY(check_segment(v));
  const fs::path path = paths.versions / v / (v + ".json");
  if (!exists_following_links(path)) {
    auto list =
        http::get_decoded(downloader.client, endpoints.version_meta + std::string(kVersionListPath),
                          kMaxVersionListBytes, decode_version_manifest);
    if (!list) return fail(Error::network(list.error().message));
    const ManifestEntry* entry = nullptr;
    for (const auto& e : list->versions)
      if (e.id == v) {
        entry = &e;
        break;
      }
    if (!entry) return fail(Error::invalid_version("version " + v + " inconnue de Mojang"));
    TAVRIN_TRY(download_file(downloader, Download{std::nullopt, FileHash::sha1(entry->sha1),
                                                  entry->url, path, false, kMaxVersionFileBytes}));
  }
  return read_version_json(path);
}

// 2. The Fabric loader profile, fetched only when missing.
Outcome<VersionJson> fabric_json(const Downloader& downloader, const DataPaths& paths,
                                 const GameTarget& target, const InstallEndpoints& endpoints) {
  const std::string id = fabric_profile_id(target);
  TAVRIN_TRY(check_segment(id));
  const fs::path path = paths.versions / id / (id + ".json");
  if (!exists_following_links(path)) {
    // The folder names the loader first, the address the game version first.
    const std::string url = endpoints.fabric_meta + std::string(kFabricLoaderPath) + "/" +
                            target.version + "/" + target.loader + "/profile/json";
    TAVRIN_TRY(download_file(
        downloader, Download{std::nullopt, std::nullopt, url, path, false, kMaxVersionFileBytes}));
  }
  auto fabric = read_version_json(path);
  if (!fabric) return fail(std::move(fabric).error());
  // The launch names a folder after the profile's id.
  TAVRIN_TRY(check_segment(fabric->id));
  return fabric;
}

// The digest a repository publishes beside a library, one request at a time.
Outcome<std::string> side_digest(const http::Client& client, const std::string& url) {
  auto res = http::get_ok(client, url + ".sha1", kMaxDigestFileBytes);
  if (!res) return fail(Error::network(res.error().message));
  return first_word(utf8_lossy(res->body));
}

// 4. Libraries in merged order: classpath entries and jobs.
Outcome<void> library_jobs(const http::Client& client, const DataPaths& paths,
                           const VersionJson& vanilla, const VersionJson& fabric,
                           std::vector<fs::path>& classpath, std::vector<Download>& jobs) {
  std::set<std::string> keys;
  for (const auto& lib : fabric.libraries) keys.insert(library_key(lib.name));
  for (const Library* lib : merged_libraries(fabric.libraries, vanilla.libraries, keys)) {
    if (!rules_allow(lib->rules, {})) continue;
    std::string rel, url;
    std::optional<std::string> digest;
    std::optional<std::uint64_t> size;
    if (lib->downloads && lib->downloads->artifact) {
      const Artifact& a = *lib->downloads->artifact;
      if (a.path) {
        rel = *a.path;
      } else if (auto p = maven_path(lib->name)) {
        rel = std::move(*p);
      } else {
        continue;
      }
      url = a.url;
      digest = a.sha1;
      size = a.size;
    } else {
      if (!lib->url) continue;
      auto p = maven_path(lib->name);
      if (!p) continue;
      rel = std::move(*p);
      url = strip_trailing_slashes(*lib->url) + "/" + rel;
      digest = lib->sha1;
      size = lib->size;
    }
    TAVRIN_TRY(check_relative(rel));
    if (!digest) {
      auto d = side_digest(client, url);
      if (!d) return fail(std::move(d).error());
      digest = std::move(*d);
    }
    fs::path full = paths.libraries / rel;
    classpath.push_back(full);
    jobs.push_back(Download{size, FileHash::sha1(std::move(*digest)), std::move(url),
                            std::move(full), false, kMaxLibraryBytes});
  }
  return {};
}

// 8. The asset index, then its objects keyed by hash.
Outcome<std::vector<Download>> asset_jobs(const Downloader& downloader, const DataPaths& paths,
                                          const VersionJson& vanilla,
                                          const InstallEndpoints& endpoints) {
  if (!vanilla.asset_index) return fail(Error::invalid_version("index d'assets absent"));
  const AssetIndexRef& ref = *vanilla.asset_index;
  TAVRIN_TRY(check_segment(ref.id));
  const fs::path index_path = paths.assets / "indexes" / (ref.id + ".json");
  TAVRIN_TRY(download_file(
      downloader, Download{ref.size, FileHash::sha1(ref.sha1), ref.url, index_path, false}));
  auto bytes = read_file(index_path);
  if (!bytes) return fail(Error::io(bytes.error()));
  auto index = decode_asset_index(*bytes);
  if (!index) return fail(Error::json(index.error().text()));
  bytes->clear();

  // One job per hash; the object whose name sorts last gives the size.
  std::map<std::string, std::uint64_t> by_hash;
  for (const auto& [name, object] : index->objects)
    by_hash.insert_or_assign(object.hash, object.size);

  std::vector<Download> jobs;
  jobs.reserve(by_hash.size());
  const fs::path objects = paths.assets / "objects";
  for (const auto& [hash, size] : by_hash) {
    // The prefix is the first two characters; it has to end on a character boundary.
    if (hash.size() < 2 ||
        (hash.size() > 2 && (static_cast<unsigned char>(hash[2]) & 0xc0) == 0x80))
      return fail(outside_folder(hash));
    const std::string prefix = hash.substr(0, 2);
    TAVRIN_TRY(check_segment(hash));
    TAVRIN_TRY(check_segment(prefix));
    jobs.push_back(Download{size, FileHash::sha1(hash),
                            endpoints.assets + "/" + prefix + "/" + hash, objects / prefix / hash,
                            false});
  }
  return jobs;
}

}  // namespace

InstallEndpoints production_install_endpoints() {
  return InstallEndpoints{settings::kVersionMetaUrl, settings::kFabricMetaUrl, settings::kAssetsUrl,
                          settings::kRuntimeMetaUrl};
}

std::string fabric_profile_id(const GameTarget& target) {
  return "fabric-loader-" + target.loader + "-" + target.version;
}

std::string first_word(std::string_view text) {
  // A byte that starts no UTF-8 sequence counts as a character that is not white space.
  return std::string(until_ws(trim_start_ws(text)));
}

Outcome<InstalledGame> install_game(const Downloader& caller, const DataPaths& paths,
                                    const GameTarget& target, const InstallEndpoints& endpoints,
                                    const ProgressSink& progress) {
  // Every request and batch of the installation reuses the connections the earlier ones left.
  const http::Client client = http::with_connection_pool(caller.client);
  const Downloader downloader{client, caller.targets};
  // The phase adapters hold only a reference to the caller's sink.
  ProgressSink sink = [&progress](const InstallProgress& p) {
    if (progress) progress(p);
  };

  InstalledGame game;
  auto vanilla = vanilla_json(downloader, paths, target, endpoints);
  if (!vanilla) return fail(std::move(vanilla).error());
  game.vanilla = std::move(*vanilla);
  auto fabric = fabric_json(downloader, paths, target, endpoints);
  if (!fabric) return fail(std::move(fabric).error());
  game.fabric = std::move(*fabric);

  // 3. Java: the vanilla JSON's component; the profile's is never consulted.
  const std::string component = game.vanilla.java_version ? game.vanilla.java_version->component
                                                          : std::string(kDefaultJavaComponent);
  auto java = install_java(downloader, endpoints.runtime_meta, paths.runtimes, component,
                           java_progress(sink));
  if (!java) return fail(std::move(java).error());
  game.java = std::move(*java);

  // 4 to 7. Libraries, client jar and log configuration make the "libraries" phase.
  std::vector<Download> jobs;
  TAVRIN_TRY(library_jobs(client, paths, game.vanilla, game.fabric, game.classpath, jobs));

  if (!game.vanilla.downloads) return fail(Error::invalid_version("client absent"));
  const Artifact& client_jar = game.vanilla.downloads->client;
  const std::string& id = game.vanilla.id;
  TAVRIN_TRY(check_segment(id));
  const fs::path jar = paths.versions / id / (id + ".jar");
  game.classpath.push_back(jar);
  jobs.push_back(
      Download{client_jar.size,
               client_jar.sha1 ? std::optional(FileHash::sha1(*client_jar.sha1)) : std::nullopt,
               client_jar.url, jar, false, kMaxClientJarBytes});

  if (game.vanilla.logging && game.vanilla.logging->client) {
    const LoggingClient& logging = *game.vanilla.logging->client;
    TAVRIN_TRY(check_segment(logging.file.id));
    const fs::path config = paths.assets / "log_configs" / logging.file.id;
    game.logging_argument = replace_all(logging.argument, "${path}", utf8_lossy(config.native()));
    jobs.push_back(Download{logging.file.size, FileHash::sha1(logging.file.sha1), logging.file.url,
                            config, false});
  }
  TAVRIN_TRY(download_all(downloader, std::move(jobs), libraries_progress(sink)));

  // 8 and 9. The asset index, then the "assets" phase.
  auto assets = asset_jobs(downloader, paths, game.vanilla, endpoints);
  if (!assets) return fail(std::move(assets).error());
  TAVRIN_TRY(download_all(downloader, std::move(*assets), assets_progress(sink)));
  return game;
}

}  // namespace tavrin
