// The self-updater: asks the feed for a newer launcher, downloads its package with progress,
// checks the package's minisign signature, and installs it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/http.h"
#include "support/minisign.h"
#include "support/result.h"
#include "support/semver.h"
#include "update/feed.h"
#include "update/installer.h"

namespace tavrin::update {

// The largest package the updater takes: it is held whole in memory until it is installed.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

struct UpdaterConfig {
  std::string endpoint;  // the feed `latest.json`
  std::string pubkey;    // base64 of the minisign public-key file
  std::string current_version;
  http::ClientOptions http;
  std::uint64_t max_package_bytes = kMaxPackageBytes;

  // The production feed and key, the running version and the launcher's user agent.
  static UpdaterConfig from_settings();
};

// Called per received chunk with its length and the announced size (none when unknown).
using ChunkFn = std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  // Fails when the configuration is unusable (bad key, bad version, bad address).
  static Result<Updater, std::string> create(const UpdaterConfig& config);

  // The update the feed offers, or none when it offers no newer version.
  Result<std::optional<Update>, std::string> check() const;
  // The package bytes, returned only once their signature has been checked. The signature must
  // be made for the offered version (signed_version()), and is looked at before the download;
  // the package comes over https only and may not be larger than the configured bound.
  Result<std::string, std::string> download(const Update& update, const ChunkFn& on_chunk) const;
  // Installs a checked package for the way the launcher is installed.
  Result<void, std::string> install(std::string_view package) const;

 private:
  Updater(std::string endpoint, minisign::PublicKey key, SemVer current, http::ClientOptions http,
          std::uint64_t max_package_bytes)
      : endpoint_(std::move(endpoint)),
        key_(key),
        current_(std::move(current)),
        http_(std::move(http)),
        max_package_bytes_(max_package_bytes) {}
  std::string endpoint_;
  minisign::PublicKey key_;
  SemVer current_;
  http::ClientOptions http_;
  std::uint64_t max_package_bytes_;
};

// The Content-Length value when it is an unsigned decimal number.
std::optional<std::uint64_t> announced_size(const http::Response& head);

}  // namespace tavrin::update
