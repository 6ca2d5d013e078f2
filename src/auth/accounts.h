// The move of the older one-account secrets.
#pragma once

#include <optional>

#include "auth/auth_error.h"
#include "auth/session.h"

namespace tavrin {

// The session of the older scheme moved to its account's keys, the old entries removed.
// None when there is no old session or it cannot be read (the old entries then stay).
AuthResult<std::optional<Session>> migrate_legacy_session();

}  // namespace tavrin
