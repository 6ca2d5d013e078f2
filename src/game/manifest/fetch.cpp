#include "game/manifest/fetch.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "build_settings.h"
#include "game/manifest/signature.h"
#include "support/file_io.h"
#include "support/io_error.h"
#include "support/text.h"

namespace tavrin {

namespace fs = std::filesystem;

ManifestSource ManifestSource::production() {
  return ManifestSource{settings::kManifestUrl, settings::kManifestPublicKey};
}

namespace {

void diagnostic(const std::string& text) {
  // One write per line so that concurrent fetches do not interleave.
  const std::string line = "[manifest] " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

Result<std::string, IoError> read_text(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return bytes;
  if (!valid_utf8(*bytes)) return fail(IoError::msg("stream did not contain valid UTF-8"));
  return bytes;
}

// Writes through a uniquely named temporary file and a rename, so that a reader never sees
// a half-written file and concurrent writers never share a temporary.
Result<void, IoError> replace_file(const fs::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  fs::path tmp = path;
  tmp += "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
  if (auto w = write_file(tmp, bytes, {.mode = 0644}); !w) {
    ::unlink(tmp.c_str());
    return w;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    IoError e = IoError::last();
    ::unlink(tmp.c_str());
    return fail(e);
  }
  return {};
}

Outcome<void> store_pair(const fs::path& dir, const ManifestPair& pair) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(Error::io(IoError::from(ec)));
  if (auto w = replace_file(dir / kManifestFile, pair.bytes); !w) return fail(Error::io(w.error()));
  if (auto w = replace_file(dir / kSignatureFile, pair.signature); !w)
    return fail(Error::io(w.error()));
  return {};
}

Outcome<std::string> get_body(const http::Client& client, const std::string& url,
                              std::uint64_t max_body) {
  auto response = http::get_ok(client, url, max_body);
  if (!response) return fail(Error::network(response.error().message));
  return std::move(response->body);
}

}  // namespace

std::optional<Manifest> read_cached_manifest(const fs::path& dir, const ManifestSource& source) {
  auto bytes = read_file(dir / kManifestFile);
  if (!bytes) return std::nullopt;
  auto signature = read_text(dir / kSignatureFile);
  if (!signature) return std::nullopt;
  auto manifest = verify_manifest(*bytes, *signature, source.public_key);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

Outcome<ManifestPair> fetch_manifest_pair(const http::Client& client,
                                          const ManifestSource& source) {
  if (const char* local = std::getenv(kManifestDirVariable)) {
    // An empty value names the current directory.
    const fs::path dir(local);
    auto bytes = read_file(dir / kManifestFile);
    if (!bytes) return fail(Error::io(bytes.error()));
    auto signature = read_text(dir / kSignatureFile);
    if (!signature) return fail(Error::io(signature.error()));
    return ManifestPair{std::move(*bytes), std::move(*signature)};
  }
  auto bytes = get_body(client, source.url, kMaxManifestBytes);
  if (!bytes) return fail(std::move(bytes).error());
  // The signature is only asked for once the configuration itself has arrived.
  auto signature = get_body(client, source.url + ".sig", kMaxSignatureBytes);
  if (!signature) return fail(std::move(signature).error());
  return ManifestPair{std::move(*bytes), std::move(*signature)};
}

Outcome<Manifest> fetch_manifest(const fs::path& dir, const http::Client& client,
                                 const ManifestSource& source) {
  std::optional<Manifest> cached = read_cached_manifest(dir, source);

  auto pair = fetch_manifest_pair(client, source);
  if (!pair) {
    diagnostic("téléchargement impossible, repli sur le cache : " + pair.error().message());
    if (cached) return std::move(*cached);
    return fail(Error::manifest_unavailable());
  }

  auto fresh = verify_manifest(pair->bytes, pair->signature, source.public_key);
  if (!fresh) {
    if (!cached) return fail(std::move(fresh).error());
    diagnostic("manifeste reçu refusé (" + fresh.error().message() + "), repli sur le cache");
    return std::move(*cached);
  }

  if (cached && cached->serial > fresh->serial) {
    diagnostic("manifeste reçu plus ancien que le cache (" + std::to_string(fresh->serial) + " < " +
               std::to_string(cached->serial) + "), ignoré");
    return std::move(*cached);
  }

  TAVRIN_TRY(store_pair(dir, *pair));
  return std::move(*fresh);
}

}  // namespace tavrin
