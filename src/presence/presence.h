// The Discord activity shown on the player's profile, published through the local Discord
// client's IPC socket. Best effort throughout: when Discord is absent or misbehaves nothing is
// shown and nothing is reported. Every socket operation is bounded in time, so a Discord that
// accepts the connection and never answers holds the lock (and `play`, which waits for it)
// only for a few seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "presence/discord_ipc.h"
#include "support/socket.h"

namespace tavrin {

struct PresenceInLauncher {};
struct PresencePlaying {
  bool network = true;  // launched to the network itself, not another recent server
  int64_t start = 0;    // Unix seconds when the game had started
};
using PresenceState = std::variant<PresenceInLauncher, PresencePlaying>;

struct PresenceConfig {
  std::string application_id;  // the Discord application, 18 decimal digits
  std::string invite_url;      // the network's Discord invitation
  std::string site_url;        // the network's web site
  std::string server_host;     // shown after "Sur " while playing on the network
  EnvLookup env;               // where the socket search reads its variables
  // Bound of each socket operation: connecting, sending one message, reading the handshake.
  std::chrono::milliseconds io_timeout{2000};

  // The build settings and the process environment.
  static PresenceConfig production();
};

// What Discord shows for `state`: details, state line, start time, image and the two buttons.
nlohmann::json activity_json(const PresenceState& state, const PresenceConfig& config);

class Presence {
 public:
  Presence();
  explicit Presence(PresenceConfig config);
  Presence(const Presence&) = delete;
  Presence& operator=(const Presence&) = delete;

  bool enabled() const {
    std::lock_guard lock(mu_);
    return enabled_;
  }
  std::optional<PresenceState> state() const {
    std::lock_guard lock(mu_);
    return state_;
  }
  bool connected() const {
    std::lock_guard lock(mu_);
    return client_.has_value();
  }

 private:
  struct Client {
    std::string application_id;
    net::Socket socket;
  };
  friend void set_presence_enabled(Presence& presence, bool enabled);
  friend void set_presence_state(Presence& presence, PresenceState state);
  // Both with the lock held.
  void push_activity();
  std::optional<Client> connect() const;

  mutable std::mutex mu_;
  PresenceConfig config_;
  std::optional<Client> client_;
  std::optional<PresenceState> state_;
  bool enabled_ = false;
};

// Applies the `discordPresence` setting: on shows the stored state (connecting first);
// off clears the activity and closes the connection when there is one. Never fails.
void set_presence_enabled(Presence& presence, bool enabled);

// Stores what should be shown and, when presence is enabled, shows it. Never fails.
void set_presence_state(Presence& presence, PresenceState state);

// The start task: records "in the launcher", then applies the setting read at start-up.
void presence_start_task(Presence& presence, bool discord_presence);

}  // namespace tavrin
