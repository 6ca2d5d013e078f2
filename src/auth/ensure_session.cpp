/*
 * Gives back a session for a known account, trying the stored record first and the refresh token
 * second. A record with enough life left is returned at once or, when it lacks skin and capes,
 * after its profile has been read again; a failed reread is only logged and the record is used as
 * it is. Otherwise the refresh token is exchanged for new tokens, which go through the Xbox
 * sign-in. Keyring, token and sign-in failures end the call, while absent secrets give an empty
 * result.
 */
#include "auth/ensure_session.h"

#include <cstdio>
#include <string>

#include "auth/microsoft_tokens.h"
#include "auth/pkce.h"
#include "auth/secret_store.h"
#include "auth/xbox_chain.h"
#include "support/http.h"

namespace tavrin {
namespace {

constexpr std::uint64_t kReuseMargin = 3600;

// The stored session with its profile read again from the Minecraft services.
AuthResult<Session> reread_profile(const AuthOptions& options, const Session& stored) {
  const http::Client client(options.http);
  http::Request request = http::Request::get(options.endpoints.profile_url());
  request.bearer = stored.minecraft_token;
  auto answer = client.send(request);
  if (!answer) return fail(AuthError::network(answer.error()));
  auto reply = check_step_response(*answer, "profil Minecraft");
  if (!reply) return fail(std::move(reply).error());
  return refresh_session_profile(stored, *reply);
}

}  // namespace

AuthResult<std::optional<Session>> ensure_session(const AuthOptions& options,
                                                  std::string_view uuid) {
  using Out = std::optional<Session>;
  auto session_name = session_key(uuid);
  auto refresh_name = refresh_key(uuid);
  // An id that is not a dashed UUID has no secrets.
  if (!session_name || !refresh_name) return Out();

  auto record = read_secret(*session_name);
  if (!record) return fail(AuthError::secret_store(record.error()));
  if (*record) {
    auto stored = parse_session(**record);
    // An unreadable or nearly expired record is no failure: control falls through to the refresh
    // token. At now = 10000 an expiry of 13600 is refused and 13601 accepted.
    if (stored && stored->expires_at > options.now() + kReuseMargin) {
      // save_session writes records without skin and capes, so a record it wrote takes the reread
      // below.
      if (stored->profile.skin || !stored->profile.capes.empty()) return Out(std::move(*stored));
      auto fresh = reread_profile(options, *stored);
      if (fresh) return Out(std::move(*fresh));
      std::fprintf(stderr, "[auth] profil non relu : %s\n", fresh.error().message().c_str());
      return Out(std::move(*stored));
    }
  }

  auto refresh = read_secret(*refresh_name);
  if (!refresh) return fail(AuthError::secret_store(refresh.error()));
  if (!*refresh) return Out();
  auto tokens = request_microsoft_tokens(options, {
                                                      {"client_id", options.endpoints.client_id},
                                                      {"grant_type", "refresh_token"},
                                                      {"refresh_token", **refresh},
                                                      {"scope", kMicrosoftScope},
                                                  });
  if (!tokens) return fail(std::move(tokens).error());
  auto session = complete_xbox_sign_in(options, std::move(*tokens));
  if (!session) return fail(std::move(session).error());
  return Out(std::move(*session));
}

}  // namespace tavrin
