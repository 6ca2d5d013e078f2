// The launcher.json entry of a signed-in account.
#pragma once

#include "auth/session.h"
#include "store/stored.h"

namespace tavrin {

// uuid, name and the skin's address.
AccountRef account_ref_of(const Profile& profile);

}  // namespace tavrin
