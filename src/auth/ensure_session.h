// A usable session for a known account without asking the player: the stored one while more
// than an hour of it remains, else a new one from the stored refresh token.
#pragma once

#include <optional>
#include <string_view>

#include "auth/auth_error.h"
#include "auth/endpoints.h"
#include "auth/session.h"

namespace tavrin {

// None when the account has neither a usable stored session nor a refresh token.
AuthResult<std::optional<Session>> ensure_session(const AuthOptions& options,
                                                  std::string_view uuid);

}  // namespace tavrin
