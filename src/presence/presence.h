// The Discord presence state. This build keeps the switch and the state to show; connecting to
// the local Discord client is not part of it yet, so nothing is published.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <variant>

namespace tavrin {

struct PresenceInLauncher {};
struct PresencePlaying {
  bool network = true;  // launched to the network itself, not another recent server
  int64_t start = 0;    // Unix seconds when the game had started
};
using PresenceState = std::variant<PresenceInLauncher, PresencePlaying>;

class Presence {
 public:
  bool enabled() const {
    std::lock_guard lock(mu_);
    return enabled_;
  }
  std::optional<PresenceState> state() const {
    std::lock_guard lock(mu_);
    return state_;
  }

 private:
  friend void set_presence_enabled(Presence& presence, bool enabled);
  friend void set_presence_state(Presence& presence, PresenceState state);
  mutable std::mutex mu_;
  bool enabled_ = false;
  std::optional<PresenceState> state_;
};

// Stores the `discordPresence` switch; never fails.
void set_presence_enabled(Presence& presence, bool enabled);

// Stores what should be shown and, when presence is enabled, shows it. Never fails.
void set_presence_state(Presence& presence, PresenceState state);

}  // namespace tavrin
