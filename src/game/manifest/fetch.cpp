#include "game/manifest/fetch.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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

// The cache pair is written into a fresh folder beside the cache and swapped in whole, so that
// a crash at any moment leaves the old pair or the new one, never one file of each. The folder
// names below belong to that swap; `<cache>.old` only exists where the file system cannot
// exchange two names at once (see swap_in_directory). Cache reads and writes of this process
// take turns, so that no read sees a folder in the middle of its swap.
std::mutex& cache_mutex() {
  static std::mutex m;
  return m;
}

fs::path backup_dir(const fs::path& dir) {
  fs::path b = dir;
  b += ".old";
  return b;
}

std::string staging_prefix(const fs::path& dir) { return dir.filename().string() + ".new-"; }

// Folders of swaps that a crash interrupted.
void remove_stale_staging(const fs::path& dir) {
  std::error_code ec;
  const std::string prefix = staging_prefix(dir);
  for (fs::directory_iterator it(dir.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(prefix)) fs::remove_all(it->path(), ec);
}

Result<void, IoError> write_pair(const fs::path& folder, const ManifestPair& pair) {
  std::error_code ec;
  fs::create_directory(folder, ec);
  if (ec) return fail(IoError::from(ec));
  TAVRIN_TRY(write_file(folder / kManifestFile, pair.bytes, {.mode = 0644, .sync = true}));
  TAVRIN_TRY(write_file(folder / kSignatureFile, pair.signature, {.mode = 0644, .sync = true}));
  sync_directory(folder);
  return {};
}

std::optional<Manifest> read_pair(const fs::path& dir, const ManifestSource& source) {
  auto bytes = read_file(dir / kManifestFile);
  if (!bytes) return std::nullopt;
  auto signature = read_text(dir / kSignatureFile);
  if (!signature) return std::nullopt;
  auto manifest = verify_manifest(*bytes, *signature, source.public_key);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

// The cached pair; the cache's turn is the caller's.
std::optional<Manifest> read_cache(const fs::path& dir, const ManifestSource& source) {
  if (auto cached = read_pair(dir, source)) return cached;
  // A swap that stopped between its two renames left the old pair here.
  return read_pair(backup_dir(dir), source);
}

// Stores the pair of configuration `serial`, unless another fetch has stored a newer one since
// this one read the cache: that one stays, and is the result.
Outcome<std::optional<Manifest>> store_pair(const fs::path& dir, const ManifestPair& pair,
                                            std::uint64_t serial, const ManifestSource& source) {
  static std::atomic<unsigned> counter{0};
  std::lock_guard lock(cache_mutex());
  std::optional<Manifest> current = read_cache(dir, source);
  if (current && current->serial > serial) return current;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(Error::io(IoError::from(ec)));
  remove_stale_staging(dir);
  const fs::path staging = dir.parent_path() / (staging_prefix(dir) + std::to_string(::getpid()) +
                                                "-" + std::to_string(counter++));
  auto done = write_pair(staging, pair);
  if (done) done = swap_in_directory(dir, staging, backup_dir(dir));
  if (!done) {
    fs::remove_all(staging, ec);
    return fail(Error::io(done.error()));
  }
  return std::optional<Manifest>();
}

Outcome<std::string> get_body(const http::Client& client, const std::string& url,
                              std::uint64_t max_body) {
  auto response = http::get_ok(client, url, max_body);
  if (!response) return fail(Error::network(response.error().message));
  return std::move(response->body);
}

}  // namespace

std::optional<Manifest> read_cached_manifest(const fs::path& dir, const ManifestSource& source) {
  std::lock_guard lock(cache_mutex());
  return read_cache(dir, source);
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

  auto older = [&](const Manifest& kept) {
    diagnostic("manifeste reçu plus ancien que le cache (" + std::to_string(fresh->serial) + " < " +
               std::to_string(kept.serial) + "), ignoré");
  };
  if (cached && cached->serial > fresh->serial) {
    older(*cached);
    return std::move(*cached);
  }

  auto newer = store_pair(dir, *pair, fresh->serial, source);
  if (!newer) return fail(std::move(newer).error());
  if (*newer) {
    older(**newer);
    return std::move(**newer);
  }
  return std::move(*fresh);
}

}  // namespace tavrin
