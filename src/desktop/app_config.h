// The application's fixed configuration: identity, the main window, the updater and the page.
#pragma once

#include <memory>
#include <string>

#include "desktop/embedded_files.h"

namespace tavrin {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 1100, height = 680;
  double min_width = 1000, min_height = 640;
  bool center = true;
  bool decorations = false;
  bool visible = false;
  bool resizable = true;
  bool drag_drop_enabled = false;
};

struct UpdaterConfig {
  std::string endpoint;  // the one feed address
  std::string pubkey;    // base64 of the minisign public-key file
  std::string windows_install_mode = "passive";
};

struct AppConfig {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::string package_name = "tavrin-launcher";
  std::string authors = "Tavrin Games";
  std::string description = "Launcher officiel de Tavrin Games";
  std::string bundle_type = "rpm";
  WindowConfig main_window;
  UpdaterConfig updater;
  std::shared_ptr<const AssetTable> assets;
};

// Builds the configuration around the embedded page. Cannot fail in a correct build.
AppConfig generated_context(const EmbeddedAssets& assets);

// The single-instance bus name and object path derived from an application identifier.
std::string single_instance_bus_name(const std::string& identifier);
std::string single_instance_object_path(const std::string& identifier);

}  // namespace tavrin
