// The signed-in session of the active account, shared by the account commands, the skin
// change and the game launch. Empty at start.
#pragma once

#include <optional>

#include "auth/session.h"
#include "support/guarded.h"

namespace tavrin {

// with(f) runs f(std::optional<Session>&) under the lock; replace() and copy() hold it only
// for the assignment or the copy.
class CurrentSession : public Guarded<std::optional<Session>> {
 public:
  CurrentSession() : Guarded("session courante") {}
};

}  // namespace tavrin
