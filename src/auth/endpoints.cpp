/*
 * Fills the sign-in addresses and protocol values from the build settings, and provides the
 * default options and clock.
 */
#include "auth/endpoints.h"

#include <chrono>

#include "build_settings.h"

namespace tavrin {

std::string url_host(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  // The path is cut off before looking for "@", so one in the path or query is not taken for the
  // end of the user name.
  url = url.substr(0, url.find_first_of("/?#"));
  auto at = url.rfind('@');
  if (at != std::string_view::npos) url.remove_prefix(at + 1);
  if (!url.empty() && url.front() == '[') return std::string(url.substr(0, url.find(']') + 1));
  return std::string(url.substr(0, url.find(':')));
}

AuthEndpoints production_endpoints() {
  AuthEndpoints e;
  e.microsoft_login = settings::kMicrosoftLoginUrl;
  e.xbox_user_auth = settings::kXboxUserAuthUrl;
  e.xsts = settings::kXstsUrl;
  e.minecraft_services = settings::kMinecraftServicesUrl;
  e.client_id = settings::kMicrosoftClientId;
  e.textures_host = settings::kTexturesHost;
  e.xbox_site_name = url_host(settings::kXboxUserAuthUrl);
  e.xbox_relying_party = std::string("http://") + settings::kXboxAuthHost;
  e.minecraft_relying_party = "rp://" + url_host(settings::kMinecraftServicesUrl) + "/";
  e.xbox_site_domain = settings::kXboxSiteDomain;
  return e;
}

std::uint64_t unix_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

const AuthOptions& default_auth_options() {
  // Built on the first call, with thread-safe initialization, and then shared by all callers.
  static const AuthOptions options;
  return options;
}

}  // namespace tavrin
