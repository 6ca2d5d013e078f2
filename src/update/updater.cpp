#include "update/updater.h"

#include <charconv>

#include <fmt/format.h>

#include "build_settings.h"

namespace tavrin::update {

UpdaterConfig UpdaterConfig::from_settings() {
  UpdaterConfig c;
  c.endpoint = settings::kUpdateEndpoint;
  c.pubkey = settings::kUpdatePubkey;
  c.current_version = settings::kVersion;
  c.http.user_agent =
      fmt::format("TavrinLauncher/{} (+{})", settings::kVersion, settings::kSiteUrl);
  return c;
}

Result<Updater, std::string> Updater::create(const UpdaterConfig& config) {
  if (config.endpoint.empty())
    return fail(std::string("configuration du programme de mise à jour : aucune adresse de flux"));
  if (config.pubkey.empty())
    return fail(std::string("configuration du programme de mise à jour : aucune clé publique"));
  auto key = minisign::parse_public_key_base64(config.pubkey);
  if (!key) return fail("configuration du programme de mise à jour : " + key.error());
  auto current = SemVer::parse(config.current_version);
  if (!current)
    return fail(fmt::format("configuration du programme de mise à jour : version « {} » invalide",
                            config.current_version));
  return Updater(config.endpoint, *key, std::move(*current), config.http);
}

Result<std::optional<Update>, std::string> Updater::check() const {
  http::Client client(http_);
  auto response = client.send(http::Request::get(endpoint_, kMaxFeedBytes));
  if (!response) return fail(std::move(response).error().message);
  if (!response->success()) return fail(http::status_error(*response).message);
  return parse_feed(response->body, current_);
}

std::optional<std::uint64_t> announced_size(const http::Response& head) {
  auto value = head.header("content-length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t n = 0;
  const char* end = value->data() + value->size();
  for (char c : *value)
    if (c < '0' || c > '9') return std::nullopt;
  auto [p, ec] = std::from_chars(value->data(), end, n);
  if (ec != std::errc() || p != end) return std::nullopt;
  return n;
}

Result<std::string, std::string> Updater::download(const Update& update,
                                                   const ChunkFn& on_chunk) const {
  http::Client client(http_);
  std::string package;
  std::optional<std::uint64_t> total;
  std::optional<http::Response> refused;  // a non-2xx answer, stopped before its body
  auto on_headers = [&](const http::Response& head) {
    if (!head.success()) {
      refused = head;
      return false;
    }
    total = announced_size(head);
    return true;
  };
  auto on_data = [&](std::string_view chunk) {
    package.append(chunk);
    if (on_chunk) on_chunk(chunk.size(), total);
    return true;
  };
  auto response = client.stream(http::Request::get(update.url), on_data, on_headers);
  if (refused) return fail(http::status_error(*refused).message);
  if (!response) return fail(std::move(response).error().message);
  if (!response->success()) return fail(http::status_error(*response).message);
  auto verified = minisign::verify(key_, update.signature, package);
  if (!verified) return fail(std::move(verified).error());
  return package;
}

Result<void, std::string> Updater::install(std::string_view package) const {
  return install_package(running_installation(), package);
}

}  // namespace tavrin::update
