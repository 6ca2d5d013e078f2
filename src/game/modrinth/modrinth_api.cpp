/*
 * Turns calls into Modrinth HTTP requests and their JSON replies into version records, and fetches
 * the file a version offers. A digest lookup runs the full path here: body built, posted, status
 * checked, reply parsed, with transport, status and parse failures all ending as a Network error.
 * The document parsers and get_body are also usable separately, so a caller can pair them for
 * other addresses. For a download, one function picks and checks the file and the next relies on
 * those checks. Apart from constant field tables, nothing is kept between calls.
 */
#include "game/modrinth/modrinth_api.h"

#include "build_settings.h"
#include "game/download/download.h"
#include "game/mods/mod_file_name.h"
#include "support/crypto.h"
#include "support/file_io.h"
#include "support/http_json.h"
#include "support/json_fields.h"
#include "support/url_codec.h"

namespace tavrin::modrinth {
namespace {

using json::Field;
using json::Presence;
using json::Reader;
using json::Status;

// The field table is a local static: built on the first call, then shared by later ones. The
// hashes map accepts whatever algorithm names the reply gives, so a file without a SHA-512 still
// parses and is refused only by version_file.
Status read_file_record(Reader& r, File& out) {
  static const std::vector<Field<File>> fields = {
      json::member("url", Presence::Required, &File::url),
      json::member("filename", Presence::Required, &File::filename),
      {"hashes", Presence::Required,
       [](Reader& r, File& o) { return json::read_map(r, o.hashes, json::read_text); }},
      json::member("primary", Presence::Required, &File::primary),
      json::member("size", Presence::Required, &File::size),
  };
  return json::read_record(r, "File", fields, out);
}

// Both ids are optional, so an entry may name a project, a version, both or neither; code using
// them must test each one first.
Status read_dependency(Reader& r, Dependency& out) {
  static const std::vector<Field<Dependency>> fields = {
      json::member("project_id", Presence::Optional, &Dependency::project_id),
      json::member("version_id", Presence::Optional, &Dependency::version_id),
      json::member("dependency_type", Presence::Required, &Dependency::dependency_type),
  };
  return json::read_record(r, "Dependency", fields, out);
}

// Every entry is read as strictly as the kept ones; those past the bound are dropped.
Status read_dependencies(Reader& r, Version& out) {
  // Starting afresh makes the list and its flag describe this array alone, whatever the record
  // held before.
  out.dependencies.clear();
  out.dependencies_cut = false;
  TAVRIN_TRY(r.begin_array());
  for (;;) {
    auto more = r.next_element();
    // Three outcomes are kept apart: a reading error, false at the end of the array, true when an
    // element follows.
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
    Dependency dependency;
    TAVRIN_TRY(read_dependency(r, dependency));
    // With 10001 entries, the first 10000 are kept and the last sets the flag; with exactly 10000
    // the flag stays false.
    if (out.dependencies.size() < kMaxVersionDependencies) {
      out.dependencies.push_back(std::move(dependency));
    } else {
      out.dependencies_cut = true;
    }
  }
  return r.end_array();
}

}  // namespace

Endpoints Endpoints::production() { return {settings::kModrinthApiUrl}; }

// Shared by the three document parsers below, so a version is held to the same rules alone, in a
// list or under a digest.
Status read_version(Reader& r, Version& out) {
  static const std::vector<Field<Version>> fields = {
      json::member("project_id", Presence::Required, &Version::project_id),
      json::member("version_number", Presence::Required, &Version::version_number),
      json::member("version_type", Presence::Required, &Version::version_type),
      {"files", Presence::Required,
       [](Reader& r, Version& o) { return json::read_list(r, o.files, read_file_record); }},
      // Absent is an empty list; null is refused.
      {"dependencies", Presence::Defaulted, read_dependencies},
  };
  return json::read_record(r, "Version", fields, out);
}

json::R<Version> parse_version(std::string_view doc) {
  return json::read_document<Version>(doc, read_version);
}

json::R<std::vector<Version>> parse_version_list(std::string_view doc) {
  return json::read_document<std::vector<Version>>(doc, [](Reader& r, std::vector<Version>& out) {
    return json::read_list(r, out, read_version);
  });
}

json::R<VersionsByHash> parse_versions_by_hash(std::string_view doc) {
  return json::read_document<VersionsByHash>(
      doc, [](Reader& r, VersionsByHash& out) { return json::read_map(r, out, read_version); });
}

Outcome<std::string> modrinth_url(std::string_view base, std::string_view path,
                                  const QueryPairs& query) {
  std::string url = std::string(base) + "/" + std::string(path);
  // Only base and path are checked here. The path must arrive already escaped, its variable parts
  // through path_segment; the query is encoded and added afterwards, and an empty one adds no "?".
  if (auto err = url_codec::url_parse_error(url)) return fail(Error::invalid_version(*err));
  if (!query.empty()) url += "?" + url_codec::form_encode(query);
  return url;
}

// For example "a/b" becomes "a%2Fb", still one segment.
std::string path_segment(std::string_view value) { return url_codec::percent_encode(value); }

namespace {

// The client bounds a body read whole in size and time.
Outcome<std::string> read_reply(const http::Client& client, const http::Request& request) {
  auto r = client.send(request);
  if (!r) return fail(Error::network(r.error().message));
  // An HTTP error status arrives as a successful send, so it needs its own test; otherwise an
  // error page would go on to the JSON parser as the body.
  if (r->error_status()) return fail(Error::network(http::status_error(*r).message));
  return std::move(r->body);
}

}  // namespace

Outcome<std::string> get_body(const http::Client& client, const std::string& url) {
  return read_reply(client, http::Request::get(url));
}

Outcome<std::string> post_json(const http::Client& client, const std::string& url,
                               std::string body) {
  return read_reply(client, http::Request::post(url, std::move(body), "application/json"));
}

Error decoding_error() { return Error::network(http::decoding_error().message); }

Result<std::string, IoError> sha512_hex(const std::filesystem::path& path) {
  auto digest = file_digest(path, crypto::Hasher::Algorithm::Sha512);
  if (!digest) return fail(std::move(digest).error());
  // The 64 bytes of the digest become 128 hex characters, the form the lookups send.
  return crypto::hex(*digest);
}

namespace {

Outcome<VersionsByHash> lookup(const http::Client& client, const std::string& url,
                               const nlohmann::ordered_json& body) {
  auto reply = post_json(client, url, json::dump_compact(body));
  if (!reply) return fail(std::move(reply).error());
  auto map = parse_versions_by_hash(*reply);
  // The parser's own error is dropped for the general decoding one. An empty map is a success:
  // none of the digests was known.
  if (!map) return fail(decoding_error());
  return std::move(*map);
}

}  // namespace

Outcome<VersionsByHash> versions_by_hash(const http::Client& client, const Endpoints& endpoints,
                                         const std::vector<std::string>& hashes) {
  const nlohmann::ordered_json body = {{"hashes", hashes}, {"algorithm", "sha512"}};
  return lookup(client, endpoints.api + "/version_files", body);
}

Outcome<VersionsByHash> updates_by_hash(const http::Client& client, const Endpoints& endpoints,
                                        const std::vector<std::string>& hashes,
                                        std::string_view game_version) {
  // The array() calls make the one-element lists JSON arrays; bare braces around a single value
  // can be taken for the value itself.
  const nlohmann::ordered_json body = {
      {"hashes", hashes},
      {"algorithm", "sha512"},
      {"loaders", nlohmann::ordered_json::array({"fabric"})},
      {"game_versions", nlohmann::ordered_json::array({std::string(game_version)})},
  };
  return lookup(client, endpoints.api + "/version_files/update", body);
}

// The pointer leads into version.files, so it holds only while that version lives and its list is
// unchanged.
Outcome<const File*> version_file(const Version& version) {
  if (version.files.empty()) return fail(Error::no_update());
  // The first file stands unless a primary one is found: of a, b (primary) and c (primary), b is
  // chosen. If the chosen file then fails a check below, no other is tried.
  const File* chosen = &version.files.front();
  for (const File& f : version.files) {
    if (f.primary) {
      chosen = &f;
      break;
    }
  }
  // The name comes from the network: the mod rule keeps it one plain file of the folder.
  if (!valid_mod_file_name(chosen->filename)) return fail(Error::not_a_mod(chosen->filename));
  if (!chosen->hashes.count("sha512")) return fail(Error::no_update());
  return chosen;
}

Outcome<std::string> download_version_file(const Downloader& downloader, const Version& version,
                                           const std::filesystem::path& folder) {
  auto file = version_file(version);
  if (!file) return fail(std::move(file).error());
  const File* chosen = *file;
  const std::string* name = &chosen->filename;
  // The result needs no test against end(): version_file has already refused a file without this
  // key.
  const auto sha512 = chosen->hashes.find("sha512");
  // The engine's client fetches http and https addresses only.
  Download job{chosen->size, FileHash::sha512(sha512->second), chosen->url, folder / *name, false};
  // The name points into the version, not into the job, so it is still valid after the job is
  // moved away.
  TAVRIN_TRY(download_all(downloader, {std::move(job)}, {}));
  return *name;
}

}  // namespace tavrin::modrinth
