/*
 * Builds HTTP clients that identify the launcher by name, version and site address, leaving the
 * other options at their defaults.
 */
#include "app/http_client.h"

#include "build_settings.h"

namespace tavrin {

std::string launcher_user_agent() {
  return std::string("TavrinLauncher/") + settings::kVersion + " (+" + settings::kSiteUrl + ")";
}

http::Client launcher_http_client() {
  http::ClientOptions options;
  options.user_agent = launcher_user_agent();
  return http::Client(std::move(options));
}

}  // namespace tavrin
