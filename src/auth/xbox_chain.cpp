/*
 * Runs four dependent HTTP requests and turns a Microsoft token pair into a stored Session. Each
 * reply supplies what the next request needs: the user token goes into the XSTS request, the user
 * hash and XSTS token into the Minecraft login, and the Minecraft token into the profile request.
 * Statuses with a meaning of their own are tested at the step that knows them; the rest go through
 * check_step_response. The first failure ends the chain, and nothing is written to the secret
 * store until all four replies have been read.
 */
#include "auth/xbox_chain.h"

#include <limits>
#include <utility>

#include "auth/secret_store.h"
#include "support/http_json.h"
#include "support/json_reader.h"

namespace tavrin {
namespace {

// Seconds, so 24 hours. It stands in when the login reply has no usable expires_in.
constexpr std::uint64_t kDefaultLifetime = 86400;

http::Request json_post(std::string url, const nlohmann::json& body) {
  return http::Request::post(std::move(url), json::dump_compact(body), "application/json");
}

// Compares b with the room left above a, because a + b itself could wrap. With a ten below the
// maximum and b = 20, the result is the maximum; a wrapped sum would be 9, an expiry far in the
// past.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

Result<nlohmann::json, http::HttpError> parse_json_body(std::string_view body) {
  return http::json_body(body);
}

// The step name only labels the error. A caller that gives a status its own meaning must test it
// before calling, since this function turns it into a plain StepFailed.
AuthResult<nlohmann::json> check_step_response(const http::Response& response,
                                               std::string_view step) {
  // Tested before success(), which 429 also fails, so that throttling keeps its own error.
  if (response.status == 429) return fail(AuthError::too_many_requests());
  if (!response.success())
    return fail(
        AuthError::step_failed(std::string(step), static_cast<std::uint16_t>(response.status)));
  // The body is parsed only after a success status, so an HTML error page is reported by its
  // status and not as a JSON decode error.
  auto v = parse_json_body(response.body);
  if (!v) return fail(AuthError::network(v.error()));
  return std::move(*v);
}

// Only the missing-account case uses the site domain. A code of 0, which xsts_error_code gives
// when it finds none, falls to the default text and is shown as "XErr : 0".
std::string xsts_refusal_text(std::uint64_t xerr, const std::string& xbox_site_domain) {
  switch (xerr) {
    case 2148916227:
      return "Le compte Xbox est banni.";
    case 2148916229:
      return "Le compte Xbox ne peut pas jouer dans ce pays.";
    case 2148916233:
      return "Aucun compte Xbox associé à ce compte Microsoft. Le compte doit être configuré sur " +
             xbox_site_domain + ".";
    case 2148916234:
      return "Le compte n'a pas accepté les conditions d'utilisation Xbox.";
    case 2148916235:
      return "Xbox Live n'est pas disponible dans ce pays.";
    case 2148916236:
      return "Une vérification d'âge adulte est requise (Corée du Sud).";
    case 2148916237:
      return "Une vérification d'âge adulte est requise.";
    case 2148916238:
      return "Compte enfant : doit être ajouté à une famille Xbox par un adulte.";
    default:
      return "Erreur XSTS inconnue (XErr : " + std::to_string(xerr) + ").";
  }
}

std::uint64_t xsts_error_code(std::string_view body) {
  // With exceptions turned off, malformed text gives a discarded value. That is not an object, so
  // it ends as 0 on the next line.
  auto v = nlohmann::json::parse(body, nullptr, false);
  if (!v.is_object()) return 0;
  auto it = v.find("XErr");
  // A code sent as a string or a fraction counts as absent.
  if (it == v.end() || !it->is_number_integer()) return 0;
  // The JSON library keeps signed and unsigned integers apart, and is_number_integer accepts both.
  // The signed form is read separately so that a negative code becomes 0 and does not wrap to a
  // huge one.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  auto n = it->get<std::int64_t>();
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

AuthResult<Session> complete_xbox_sign_in(const AuthOptions& options, MicrosoftTokens tokens) {
  const AuthEndpoints& ep = options.endpoints;
  const http::Client client(options.http);

  // 1. Xbox Live user token.
  nlohmann::json user_body = {
      {"Properties",
       {{"AuthMethod", "RPS"},
        {"RpsTicket", "d=" + tokens.access_token},
        {"SiteName", ep.xbox_site_name}}},
      {"RelyingParty", ep.xbox_relying_party},
      {"TokenType", "JWT"},
  };
  // A failed send is a Network error. An answer with an error status still counts as an answer
  // here and is judged by check_step_response.
  auto user_answer = client.send(json_post(ep.user_authenticate_url(), user_body));
  if (!user_answer) return fail(AuthError::network(user_answer.error()));
  auto user_reply = check_step_response(*user_answer, "Xbox Live");
  if (!user_reply) return fail(std::move(user_reply).error());
  auto user_token = json_string_at(*user_reply, "/Token", "Xbox Live");
  if (!user_token) return fail(std::move(user_token).error());
  // The user hash comes from the first xui entry of this reply. It is not used until the Minecraft
  // login, where it is paired with the XSTS token.
  auto user_hash = json_string_at(*user_reply, "/DisplayClaims/xui/0/uhs", "Xbox Live");
  if (!user_hash) return fail(std::move(user_hash).error());

  // 2. XSTS token for the Minecraft services.
  nlohmann::json xsts_body = {
      {"Properties",
       {{"SandboxId", "RETAIL"}, {"UserTokens", nlohmann::json::array({*user_token})}}},
      {"RelyingParty", ep.minecraft_relying_party},
      {"TokenType", "JWT"},
  };
  auto xsts_answer = client.send(json_post(ep.xsts_authorize_url(), xsts_body));
  if (!xsts_answer) return fail(AuthError::network(xsts_answer.error()));
  // Must come before check_step_response, which would reduce a 401 to its status and lose the
  // reason held in the body.
  if (xsts_answer->status == 401)
    return fail(AuthError::xbox_denied(
        xsts_refusal_text(xsts_error_code(xsts_answer->body), ep.xbox_site_domain)));
  auto xsts_reply = check_step_response(*xsts_answer, "XSTS");
  if (!xsts_reply) return fail(std::move(xsts_reply).error());
  auto xsts_token = json_string_at(*xsts_reply, "/Token", "XSTS");
  if (!xsts_token) return fail(std::move(xsts_token).error());

  // 3. Minecraft login with Xbox.
  nlohmann::json login_body = {{"identityToken", "XBL3.0 x=" + *user_hash + ";" + *xsts_token}};
  // The identity token joins results of two steps: hash "123" and XSTS token "abc" are sent as
  // "XBL3.0 x=123;abc".
  auto login_answer = client.send(json_post(ep.login_with_xbox_url(), login_body));
  if (!login_answer) return fail(AuthError::network(login_answer.error()));
  // Here 403 has its own error, so it is caught before the general check.
  if (login_answer->status == 403) return fail(AuthError::not_allowed());
  auto login_reply = check_step_response(*login_answer, "Minecraft");
  if (!login_reply) return fail(std::move(login_reply).error());
  auto minecraft_token = json_string_at(*login_reply, "/access_token", "Minecraft");
  if (!minecraft_token) return fail(std::move(minecraft_token).error());
  std::uint64_t lifetime = kDefaultLifetime;
  if (login_reply->is_object()) {
    auto it = login_reply->find("expires_in");
    // A negative, fractional or text value keeps the default lifetime, while 0 is accepted and
    // makes the session expire at once.
    if (it != login_reply->end() && it->is_number_unsigned()) lifetime = it->get<std::uint64_t>();
  }
  // The clock is read after the login reply has arrived. At 1700000000 with the default lifetime,
  // the expiry is 1700086400.
  const std::uint64_t expires_at = saturating_add(options.now(), lifetime);

  // 4. Minecraft profile.
  http::Request profile_request = http::Request::get(ep.profile_url());
  // Copied, not moved: the token is still needed for the Session built below.
  profile_request.bearer = *minecraft_token;
  auto profile_answer = client.send(profile_request);
  if (!profile_answer) return fail(AuthError::network(profile_answer.error()));
  // On this request a 404 means that the account has no Java Edition profile, so it must not
  // become a StepFailed.
  if (profile_answer->status == 404) return fail(AuthError::no_java_edition());
  auto profile_reply = check_step_response(*profile_answer, "profil Minecraft");
  if (!profile_reply) return fail(std::move(profile_reply).error());
  auto profile = profile_from_json(*profile_reply);
  if (!profile) return fail(std::move(profile).error());

  // 5. Both secrets, refresh token first.
  Session session{std::move(*profile), std::move(*minecraft_token), expires_at};
  // The key is built before either write, so a profile id that is not a dashed UUID leaves the
  // store untouched.
  auto key = refresh_key(session.profile.uuid);
  if (!key)
    return fail(AuthError::secret_store(
        keyring::KeyringError::invalid("the profile id is not a dashed UUID")));
  // A failure here returns before the session is saved, so a session record written by this
  // function has its refresh token stored already.
  if (auto written = write_secret(*key, tokens.refresh_token); !written)
    return fail(AuthError::secret_store(written.error()));
  if (auto saved = save_session(session); !saved)
    return fail(AuthError::secret_store(saved.error()));
  return session;
}

}  // namespace tavrin
