#include "presence/presence.h"

namespace tavrin {

void set_presence_enabled(Presence& presence, bool enabled) {
  std::lock_guard lock(presence.mu_);
  presence.enabled_ = enabled;
}

void set_presence_state(Presence& presence, PresenceState state) {
  std::lock_guard lock(presence.mu_);
  presence.state_ = std::move(state);
}

}  // namespace tavrin
