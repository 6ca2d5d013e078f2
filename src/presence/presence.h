// The Discord presence state. This build keeps the switch only: connecting to the local
// Discord client is not part of it, so enabling stores the flag and publishes nothing.
#pragma once

#include <mutex>

namespace tavrin {

class Presence {
 public:
  bool enabled() const {
    std::lock_guard lock(mu_);
    return enabled_;
  }

 private:
  friend void set_presence_enabled(Presence& presence, bool enabled);
  mutable std::mutex mu_;
  bool enabled_ = false;
};

// Stores the `discordPresence` switch; never fails.
void set_presence_enabled(Presence& presence, bool enabled);

}  // namespace tavrin
