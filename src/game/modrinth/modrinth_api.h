// The Modrinth API (version 2) client: request addresses, the version records, the lookups by
// SHA-512 and the download of a version's file. Every request failure is the Network error
// with the HTTP client's description.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/error.h"
#include "game/download/download.h"
#include "support/http.h"
#include "support/io_error.h"
#include "support/json_reader.h"

namespace tavrin::modrinth {

// Where the API lives: the build setting, or a loopback fake in tests.
struct Endpoints {
  std::string api;  // ends in "/v2", no trailing "/"
  static Endpoints production();
};

struct File {
  std::string url;
  std::string filename;
  std::map<std::string, std::string> hashes;  // algorithm name to hex digest
  bool primary = false;
  std::uint64_t size = 0;
  bool operator==(const File&) const = default;
};

struct Dependency {
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::string dependency_type;
  bool operator==(const Dependency&) const = default;
};

// Dependencies kept of one version: a real mod names a handful, and a reply may hold many
// versions.
inline constexpr std::size_t kMaxVersionDependencies = 10000;

struct Version {
  std::string project_id;
  std::string version_number;
  std::string version_type;
  std::vector<File> files;
  std::vector<Dependency> dependencies;  // the first kMaxVersionDependencies
  bool dependencies_cut = false;         // the reply named more
  bool operator==(const Version&) const = default;
};

// Digest (as sent) to version; a digest the platform does not know has no entry.
using VersionsByHash = std::map<std::string, Version>;

// Strict readers of the records and of the replies made of them.
json::Status read_version(json::Reader& r, Version& out);
json::R<Version> parse_version(std::string_view doc);
json::R<std::vector<Version>> parse_version_list(std::string_view doc);
json::R<VersionsByHash> parse_versions_by_hash(std::string_view doc);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// base + "/" + path, then the pairs form-urlencoded in order. A joined text that is no URL is
// InvalidVersion with the parser's description.
Outcome<std::string> modrinth_url(std::string_view base, std::string_view path,
                                  const QueryPairs& query);
// A value placed into one path segment: it can add no segment and start no query.
std::string path_segment(std::string_view value);

// GET, the status check, the body read whole within the client's bounds: the body or the
// Network error.
Outcome<std::string> get_body(const http::Client& client, const std::string& url);
// POST of a compact JSON body, same rules.
Outcome<std::string> post_json(const http::Client& client, const std::string& url,
                               std::string body);
// The Network error of a body that is not the expected JSON.
Error decoding_error();

// Lowercase hex SHA-512 of the file's whole content, or the file system's error.
Result<std::string, IoError> sha512_hex(const std::filesystem::path& path);

// POST {api}/version_files with {"hashes":[...],"algorithm":"sha512"}.
Outcome<VersionsByHash> versions_by_hash(const http::Client& client, const Endpoints& endpoints,
                                         const std::vector<std::string>& hashes);

// POST {api}/version_files/update with the digests, "sha512", ["fabric"] and [game_version]:
// the version offered for each known file's project.
Outcome<VersionsByHash> updates_by_hash(const http::Client& client, const Endpoints& endpoints,
                                        const std::vector<std::string>& hashes,
                                        std::string_view game_version);

// The file of `version` that download_version_file fetches (the first primary one, else the
// first), or NoUpdate (no file, no SHA-512) or NotAMod (a name the mod rule refuses).
Outcome<const File*> version_file(const Version& version);

// The file of `version` (the first primary one, else the first) downloaded into `folder`
// through the download engine with its size and SHA-512 checked; its name, or NoUpdate (no
// file, no SHA-512), NotAMod (a name the mod rule refuses) or the engine's error.
Outcome<std::string> download_version_file(const Downloader& downloader, const Version& version,
                                           const std::filesystem::path& folder);

}  // namespace tavrin::modrinth
