/*
 * Fetches the feed, downloads the offered package, verifies it and hands it to the installer.
 * create refuses incomplete or unreadable settings, so an Updater it returns holds a parsed key
 * and version. download checks the signed version before any transfer and the signature over the
 * whole package after it. install does not verify its argument, so it must be given the bytes that
 * download returned.
 */
#include "update/updater.h"

#include <charconv>

#include <fmt/format.h>

#include "app/http_client.h"
#include "build_settings.h"
#include "support/text.h"

namespace tavrin::update {

UpdaterConfig UpdaterConfig::from_settings() {
  UpdaterConfig c;
  c.endpoint = settings::kUpdateEndpoint;
  c.pubkey = settings::kUpdatePubkey;
  c.current_version = settings::kVersion;
  c.http.user_agent = launcher_user_agent();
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
  return Updater(config.endpoint, *key, std::move(*current), config.http, config.max_package_bytes);
}

Result<std::optional<Update>, std::string> Updater::check() const {
  http::Client client(http_);
  auto response = client.send(http::Request::get(endpoint_, kMaxFeedBytes));
  if (!response) return fail(std::move(response).error().message);
  // An answer such as 404 arrives as a valid response, so the status needs its own test before the
  // body is parsed.
  if (!response->success()) return fail(http::status_error(*response).message);
  return parse_feed(response->body, current_);
}

std::optional<std::uint64_t> announced_size(const http::Response& head) {
  auto value = head.header("content-length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t n = 0;
  const char* end = value->data() + value->size();
  // A value that is not all digits, or that overflows 64 bits below, counts as an unknown size and
  // not as an error. "12, 12" gives nothing.
  for (char c : *value)
    if (c < '0' || c > '9') return std::nullopt;
  auto [p, ec] = std::from_chars(value->data(), end, n);
  if (ec != std::errc() || p != end) return std::nullopt;
  return n;
}

namespace {

Result<void, std::string> check_signed_version(const minisign::PublicKey& key,
                                               const Update& update) {
  // The feed is not signed: only the signature's own comment says which version a package is,
  // so that an older package cannot be offered as a newer one.
  TAVRIN_TRY(minisign::verify_trusted_comment(key, update.signature));
  // The comment is read only after its own signature has been verified; before that it proves
  // nothing about the package.
  const auto version = signed_version(update.signature.trusted_comment);
  if (!version)
    return fail(std::string(
        "la signature du paquet ne nomme pas sa version (« version: » absent de son commentaire "
        "de confiance)"));
  // The versions are compared as text, so "0.4" and "0.4.0" do not match.
  if (*version != update.version)
    return fail(
        fmt::format("le paquet est signé pour la version {} et non pour la version {} "
                    "qu'annonce le flux",
                    utf8_lossy(*version), update.version));
  return {};
}

}  // namespace

Result<std::string, std::string> Updater::download(const Update& update,
                                                   const ChunkFn& on_chunk) const {
  TAVRIN_TRY(check_signed_version(key_, update));
  // Changing a copy limits the https requirement to this download; check() uses http_ as
  // configured.
  http::ClientOptions options = http_;
  options.https_only = true;
  http::Client client(options);
  std::string package;
  std::optional<std::uint64_t> total;
  std::optional<http::Response> refused;  // a non-2xx answer, stopped before its body
  bool too_large = false;
  // Returning false stops the transfer. The reason is kept in refused or too_large, because it is
  // known only here.
  auto on_headers = [&](const http::Response& head) {
    if (!head.success()) {
      refused = head;
      return false;
    }
    total = announced_size(head);
    if (total && *total > max_package_bytes_) too_large = true;
    return !too_large;
  };
  auto on_data = [&](std::string_view chunk) {
    // package never exceeds the limit, so the subtraction cannot wrap, while adding the sizes
    // might. With a limit of 100 and 90 bytes held, a chunk of 11 is refused. This also covers a
    // missing or understated content-length.
    if (chunk.size() > max_package_bytes_ - package.size()) {
      too_large = true;
      return false;
    }
    package.append(chunk);
    if (on_chunk) on_chunk(chunk.size(), total);
    return true;
  };
  auto response = client.stream(http::Request::get(update.url), on_data, on_headers);
  // The reasons recorded by the callbacks come first, so that a transfer stopped on purpose is
  // reported by its cause and not as a failed request.
  if (refused) return fail(http::status_error(*refused).message);
  if (too_large)
    return fail(fmt::format("paquet trop volumineux (plus de {} octets)", max_package_bytes_));
  if (!response) return fail(std::move(response).error().message);
  if (!response->success()) return fail(http::status_error(*response).message);
  // The signature covers the complete package, so it can be checked only now, and no bytes are
  // returned unless it holds.
  auto verified = minisign::verify(key_, update.signature, package);
  if (!verified) return fail(std::move(verified).error());
  return package;
}

Result<void, std::string> Updater::install(std::string_view package) const {
  return install_package(running_installation(), package);
}

}  // namespace tavrin::update
