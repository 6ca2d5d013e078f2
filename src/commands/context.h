// The managed states and shell services that commands take, and the outside addresses they
// reach. Built once at start-up; the dispatcher hands it by reference to each command.
#pragma once

#include <atomic>

#include "app/app.h"
#include "auth/endpoints.h"
#include "game/download/target_registry.h"
#include "game/install/install_game.h"
#include "game/manifest/fetch.h"
#include "game/modrinth/jar_cache.h"
#include "game/modrinth/modrinth_api.h"
#include "game/mods/jar_replacement.h"
#include "site/site_feed.h"
#include "status/server_status.h"
#include "update/updater.h"

namespace tavrin {

class AppState;
class Console;
class CurrentSession;
class PendingUpdate;
class Presence;

struct AppContext {
  // Managed states.
  AppState& app_state;
  Console& console;
  CurrentSession& current_session;
  PendingUpdate& pending_update;
  Presence& presence;
  // Shell services.
  EventSink& events;
  WindowControl& window;
  Opener& opener;
  Autostart& autostart;
  // Outside addresses, keys and limits: the build settings unless a test hands in its own.
  ManifestSource manifest_source = ManifestSource::production();
  InstallEndpoints install_endpoints = production_install_endpoints();
  modrinth::Endpoints modrinth = modrinth::Endpoints::production();
  AuthOptions auth = default_auth_options();
  update::UpdaterConfig updater = update::UpdaterConfig::from_settings();
  StatusOptions status{};
  SiteFeedOptions site_feed = SiteFeedOptions::production();
  // What was read from the personal mods' jars, for the life of the process.
  modrinth::JarCache jars{};
  // The personal mods' updates under way, whose notes a listing or a launch leaves alone.
  ReplacementsInFlight replacements{};
  // The targets the download batches in flight have claimed: a `play` and a mod install of this
  // launcher never write one file at once.
  TargetRegistry targets{};
  // A `play` is between its checks and the start of its game.
  std::atomic<bool> launching{false};
};

}  // namespace tavrin
