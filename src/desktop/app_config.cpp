/*
 * Fills the application's configuration from the build settings and derives the single-instance
 * D-Bus names from its identifier.
 */
#include "desktop/app_config.h"

#include "build_settings.h"

namespace tavrin {

AppConfig generated_context(const EmbeddedAssets& assets) {
  AppConfig c;
  c.identifier = settings::kAppId;
  c.product_name = settings::kProductName;
  c.version = settings::kVersion;
  c.main_window.title = c.product_name;
  c.updater.endpoint = settings::kUpdateEndpoint;
  c.updater.pubkey = settings::kUpdatePubkey;
  c.assets = std::make_shared<const AssetTable>(assets);
  return c;
}

std::string single_instance_bus_name(const std::string& identifier) {
  return identifier + ".SingleInstance";
}

// Object paths allow neither dots nor dashes, so "org.example.my-app" becomes
// "/org/example/my_app/SingleInstance", while the bus name keeps the identifier's spelling.
std::string single_instance_object_path(const std::string& identifier) {
  std::string path = "/" + single_instance_bus_name(identifier);
  for (auto& ch : path) {
    if (ch == '.')
      ch = '/';
    else if (ch == '-')
      ch = '_';
  }
  return path;
}

}  // namespace tavrin
