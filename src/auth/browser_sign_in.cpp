/*
 * Runs the interactive sign-in from start to finish: it opens a local listener, sends the browser
 * to the sign-in page, waits for the code, trades it for tokens and hands those to the Xbox chain.
 * Each step needs the result of the one before, and the first failure ends the sign-in.
 */
#include "auth/browser_sign_in.h"

#include <chrono>
#include <string>

#include "auth/microsoft_tokens.h"
#include "auth/pkce.h"
#include "auth/redirect_listener.h"
#include "auth/xbox_chain.h"

namespace tavrin {

AuthResult<Session> sign_in_with_browser(Opener& opener, const AuthOptions& options) {
  const PkceValues values = make_pkce();
  // The listener must be open before the browser is, because its port is part of the redirect
  // address.
  auto listener = RedirectListener::open();
  if (!listener) return fail(AuthError::internal(listener.error()));
  const std::string redirect_uri = "http://localhost:" + std::to_string(listener->port());

  // A returned value is the reason the browser could not be opened; an empty one means success.
  if (auto refused = opener.open(authorize_url(options.endpoints, redirect_uri, values)))
    return fail(AuthError::internal(IoError::msg(*refused)));
  // A steady clock keeps the wait unaffected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + options.sign_in_deadline;
  auto code = wait_for_redirect(*listener, values.state, deadline, options.connection_read_limit);
  if (!code) return fail(std::move(code).error());

  // OAuth requires the same redirect address here as in the authorization request, and the
  // verifier must belong to the challenge sent there.
  auto tokens = request_microsoft_tokens(options, {
                                                      {"client_id", options.endpoints.client_id},
                                                      {"grant_type", "authorization_code"},
                                                      {"code", *code},
                                                      {"redirect_uri", redirect_uri},
                                                      {"code_verifier", values.verifier},
                                                      {"scope", kMicrosoftScope},
                                                  });
  if (!tokens) return fail(std::move(tokens).error());
  return complete_xbox_sign_in(options, std::move(*tokens));
}

}  // namespace tavrin
