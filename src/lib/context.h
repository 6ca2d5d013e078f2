// The managed states and shell services that commands take. Owned by start-up and the setup
// hook; the dispatcher hands it by reference to each command.
#pragma once

#include "lib/app.h"

namespace tavrin {

class AppState;
struct AuthOptions;
class Console;
class CurrentSession;
class PendingUpdate;
class Presence;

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
  // Sign-in endpoints and limits; null means the production ones.
  const AuthOptions* auth = nullptr;
};

}  // namespace tavrin
