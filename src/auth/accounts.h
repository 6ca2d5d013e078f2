// Account entries in launcher.json, and the move of the older one-account secrets.
#pragma once

#include <optional>

#include "auth/auth_error.h"
#include "auth/session.h"
#include "store/stored.h"

namespace tavrin {

// The entry of a session's account: uuid, name and the skin's address.
AccountRef account_ref_of(const Profile& profile);
// Replaces the entry with the same uuid in place, or appends it (and makes it active when no
// account is). The caller holds the lock and saves.
void upsert_account(Stored& stored, const AccountRef& account);

// The session of the older scheme moved to its account's keys, the old entries removed.
// None when there is no old session or it cannot be read (the old entries then stay).
AuthResult<std::optional<Session>> migrate_legacy_session();

}  // namespace tavrin
