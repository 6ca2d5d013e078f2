// The interactive sign-in: authorization code with PKCE through the desktop browser and a
// loopback redirect, then the token exchange and the Xbox and Minecraft chain.
#pragma once

#include "app/app.h"
#include "auth/auth_error.h"
#include "auth/endpoints.h"
#include "auth/session.h"

namespace tavrin {

// The new session, stored in the keyring under its uuid before it is returned.
AuthResult<Session> sign_in_with_browser(Opener& opener, const AuthOptions& options);

}  // namespace tavrin
