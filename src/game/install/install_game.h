// Brings the data directory to a startable game: the version JSON, the Fabric loader profile,
// the Java runtime, libraries, client jar, log configuration, asset index and asset objects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_paths.h"
#include "app/error.h"
#include "game/download/install_progress.h"
#include "game/install/version_json.h"
#include "support/http.h"

namespace tavrin {

// Base addresses (scheme and host, no trailing slash) of the services the installation asks.
struct InstallEndpoints {
  std::string version_meta;  // the version list lies at kVersionListPath under it
  std::string fabric_meta;   // loader profiles under kFabricLoaderPath
  std::string assets;        // objects at "<base>/<first two hash characters>/<hash>"
  std::string runtime_meta;  // the Java runtime index
};

// The build's production addresses.
InstallEndpoints production_install_endpoints();

inline constexpr std::string_view kVersionListPath = "/mc/game/version_manifest_v2.json";
inline constexpr std::string_view kFabricLoaderPath = "/v2/versions/loader";
// Longest metadata accepted, several times the largest real one: the version list is about
// 200 KiB, a version JSON or loader profile under 100 KiB, a ".sha1" file 40 characters.
inline constexpr std::uint64_t kMaxVersionListBytes = 16ull << 20;
inline constexpr std::uint64_t kMaxVersionFileBytes = 8ull << 20;
inline constexpr std::uint64_t kMaxDigestFileBytes = 4ull << 10;
// Ceilings of files whose metadata gives no size, several times the largest real one: a
// library is at most about 15 MiB, the client jar about 30 MiB.
inline constexpr std::uint64_t kMaxLibraryBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxClientJarBytes = 128ull << 20;
// The runtime used when a version JSON names none.
inline constexpr std::string_view kDefaultJavaComponent = "java-runtime-epsilon";

// What the game configuration asks for.
struct GameTarget {
  std::string version;  // the game version, e.g. "1.21.1"
  std::string loader;   // the Fabric loader version
};

struct InstalledGame {
  VersionJson vanilla;
  VersionJson fabric;
  std::filesystem::path java;
  // The libraries in merged order, then the client jar.
  std::vector<std::filesystem::path> classpath;
  // The log configuration's JVM argument with its path filled in; none without one.
  std::optional<std::string> logging_argument;
};

// One pass, strictly in order; progress phases "java", "libraries", "assets". Files already
// in place are reused under the download engine's checks; nothing is removed or rolled back.
// Every name taken from the downloaded metadata must stay inside its folder: one that would
// leave it fails with InvalidVersion before anything is written there. Blocking.
Outcome<InstalledGame> install_game(const Downloader& downloader, const DataPaths& paths,
                                    const GameTarget& target, const InstallEndpoints& endpoints,
                                    const ProgressSink& progress);

// "fabric-loader-<loader>-<version>": the profile's folder and file name.
std::string fabric_profile_id(const GameTarget& target);

// The first run of non-white-space characters (Unicode white space) of a ".sha1" reply.
std::string first_word(std::string_view text);

}  // namespace tavrin
