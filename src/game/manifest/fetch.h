// Obtaining the signed game configuration: the cached pair, a fresh pair from the content
// server (or a local override directory), and the fallbacks between them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/error.h"
#include "game/manifest/manifest.h"
#include "support/http.h"

namespace tavrin {

// Where the configuration comes from and the key that must have signed it.
struct ManifestSource {
  std::string url;         // manifest.json; its signature is at url + ".sig"
  std::string public_key;  // Ed25519 public key, standard base64 of 32 bytes
  // The build settings.
  static ManifestSource production();
};

inline constexpr const char* kManifestFile = "manifest.json";
inline constexpr const char* kSignatureFile = "manifest.json.sig";
// Names a directory whose pair replaces the download; read on every call.
inline constexpr const char* kManifestDirVariable = "TAVRIN_MANIFEST_DIR";
// Longest answers accepted from the content server: a configuration is tens of KiB, its
// signature under a hundred bytes.
inline constexpr std::uint64_t kMaxManifestBytes = 8ull << 20;
inline constexpr std::uint64_t kMaxSignatureBytes = 64ull << 10;

// The bytes of manifest.json and the text of its signature, as received.
struct ManifestPair {
  std::string bytes;
  std::string signature;
};

// The verified pair in `dir`, or none when it is missing, unreadable or refused.
std::optional<Manifest> read_cached_manifest(const std::filesystem::path& dir,
                                             const ManifestSource& source);

// The fresh pair: from TAVRIN_MANIFEST_DIR when set (Io errors), else two sequential GETs
// (Network errors; a status from 400 to 599 fails).
Outcome<ManifestPair> fetch_manifest_pair(const http::Client& client, const ManifestSource& source);

// The current configuration: the fresh pair when it verifies and is not older than the
// cached one (it then replaces the cache), else the cached copy; diagnostics on standard
// error tagged "[manifest] ".
Outcome<Manifest> fetch_manifest(const std::filesystem::path& dir, const http::Client& client,
                                 const ManifestSource& source);

}  // namespace tavrin
