// The account list of launcher.json.
#pragma once

#include "store/stored.h"

namespace tavrin {

// Replaces the entry with the same uuid in place, or appends it (and makes it active when no
// account is). The caller holds the lock and saves.
void upsert_account(Stored& stored, const AccountRef& account);

}  // namespace tavrin
