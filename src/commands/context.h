// The managed states and shell services that commands take. Owned by start-up and the setup
// hook; the dispatcher hands it by reference to each command.
#pragma once

#include <atomic>

#include "app/app.h"
#include "game/install/install_game.h"
#include "game/manifest/fetch.h"
#include "game/modrinth/jar_cache.h"
#include "game/modrinth/modrinth_api.h"

namespace tavrin {

class AppState;
struct AuthOptions;
class Console;
class CurrentSession;
class PendingUpdate;
class Presence;
struct SiteFeedOptions;
struct StatusOptions;
namespace update {
struct UpdaterConfig;
}

struct AppContext {
  // Managed states; null only before start-up or the setup hook has made them.
  AppState* app_state = nullptr;
  Console* console = nullptr;
  CurrentSession* current_session = nullptr;
  PendingUpdate* pending_update = nullptr;
  Presence* presence = nullptr;
  // Shell services.
  EventSink* events = nullptr;
  WindowControl* window = nullptr;
  Opener* opener = nullptr;
  Autostart* autostart = nullptr;
  // Outside addresses and keys: the build settings unless a test hands in its own.
  ManifestSource manifest_source = ManifestSource::production();
  InstallEndpoints install_endpoints = production_install_endpoints();
  modrinth::Endpoints modrinth = modrinth::Endpoints::production();
  // Sign-in endpoints and limits; null means the production ones.
  const AuthOptions* auth = nullptr;
  // The updater entry of the application configuration; null: the production settings.
  const update::UpdaterConfig* updater = nullptr;
  // Server status and site feed settings; null: the production ones.
  const StatusOptions* status = nullptr;
  const SiteFeedOptions* site_feed = nullptr;
  // What was read from the personal mods' jars, for the life of the process.
  modrinth::JarCache jars;
  // A `play` is between its checks and the start of its game.
  std::atomic<bool> launching{false};
};

}  // namespace tavrin
