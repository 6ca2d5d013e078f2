// The token endpoint, the Xbox Live, XSTS and Minecraft chain, and session reuse, against
// the loopback fakes and the session's keyring.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/ensure_session.h"
#include "auth/microsoft_tokens.h"
#include "auth/secret_store.h"
#include "auth/xbox_chain.h"
#include "fixtures/auth_fakes.h"

namespace tavrin {
namespace {

using test::FakeAuthServices;

// Stands in for the real time, so that expiry times can be written as exact offsets: kNow + 86400
// is one day later, 1800086400.
constexpr std::uint64_t kNow = 1'800'000'000;

// The fake services together with options that point at them and a clock fixed at kNow. The
// keyring outlives a test, so the destructor takes out the two entries filed under the fake's
// uuid.
struct Fakes {
  Fakes() {
    options = fake.options();
    options.now = [] { return kNow; };
  }
  // Runs as well when an ASSERT leaves the test early. The results are dropped because many cases
  // never wrote either entry.
  ~Fakes() {
    (void)delete_secret("session:" + fake.uuid);
    (void)delete_secret("refresh:" + fake.uuid);
  }
  FakeAuthServices fake;
  AuthOptions options;
};

// Each row replaces the token endpoint's reply and sends the same form, so the outcome depends on
// the reply alone. Error texts are compared whole, position included.
TEST(MicrosoftTokens, RepliesAndTheirOutcomes) {
  struct Case {
    int status;
    const char* body;
    const char* want;  // the error text; empty: the two tokens "A" and "R"
  };
  // Columns count from 1 and mark where decoding gave up: in {"access_token":"A"} the missing
  // field is noticed at the closing brace, character 20, and a repeated key at its own closing
  // quote, 20 + 14 = 34. In a refusal, error_description wins over error and is cut at its first
  // line break; one that is not a string falls back to error, an empty one is kept, and with
  // neither present the reply counts as unreadable.
  const Case cases[] = {
      {200, R"({"token_type":"bearer","refresh_token":"R","access_token":"A","scope":"x"})", ""},
      {200, R"(  ["A","R"]  )", ""},
      {200, R"({"access_token":"A"})",
       "Erreur réseau : error decoding response body: missing field `refresh_token` at line 1 "
       "column 20"},
      {200, R"({"access_token":"A","refresh_token":7})",
       "Erreur réseau : error decoding response body: invalid type: integer `7`, expected a string "
       "at line 1 column 37"},
      {200, R"({"access_token":"A","access_token":"B","refresh_token":"R"})",
       "Erreur réseau : error decoding response body: duplicate field `access_token` at line 1 "
       "column 34"},
      {200, R"(["A"])",
       "Erreur réseau : error decoding response body: invalid length 1, expected struct "
       "MicrosoftTokens with 2 elements at line 1 column 5"},
      {200, R"("a-bare-token")",
       "Erreur réseau : error decoding response body: invalid type: string, expected struct "
       "MicrosoftTokens at line 1 column 14"},
      {200, "",
       "Erreur réseau : error decoding response body: EOF while parsing a value at line 1 column "
       "0"},
      {400, R"({"error":"invalid_grant","error_description":"First line\r\nsecond"})",
       "Microsoft a refusé la connexion : First line"},
      {400, R"({"error":"invalid_grant","error_description":5})",
       "Microsoft a refusé la connexion : invalid_grant"},
      {400, R"({"error_description":""})", "Microsoft a refusé la connexion : "},
      {500, "<html>oops</html>", "Microsoft a refusé la connexion : réponse illisible"},
      {400, "[]", "Microsoft a refusé la connexion : réponse illisible"},
      {400, "{}", "Microsoft a refusé la connexion : réponse illisible"},
  };
  // One server for the whole table: its request log keeps growing, and the checks after the loop
  // rely on the first row's request being at the front.
  Fakes f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    f.fake.server.serve(test::kTokenPath, c.body, c.status, "application/json");
    auto got =
        request_microsoft_tokens(f.options, {{"a b", "x/y*~"}, {"grant_type", "refresh_token"}});
    // An empty text selects the success branch. The refusal with an empty description cannot be
    // mistaken for it, since its text still has the prefix.
    if (!*c.want) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got->access_token, "A");
      EXPECT_EQ(got->refresh_token, "R");
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), c.want);
    }
  }
  const auto sent = f.fake.server.requests().front();
  EXPECT_EQ(sent.method, "POST");
  // Form encoding, not plain percent encoding: the space becomes "+", "/" becomes %2F and "~"
  // becomes %7E, while "*" stays as it is. The fields keep the order in which they were passed.
  EXPECT_EQ(sent.body, "a+b=x%2Fy*%7E&grant_type=refresh_token");
  EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.header("User-Agent"), std::nullopt);

  // A reply past any real one's size is not read whole.
  f.fake.server.serve(test::kTokenPath, std::string(kMaxSignInReplyBytes + 1, ' '), 200,
                      "application/json");
  // The body is one byte over the limit, 1048577 spaces. Decoding blanks would give a decoding
  // error, so the size text below shows that the limit is applied first.
  auto endless = request_microsoft_tokens(f.options, {});
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error().kind(), AuthError::Kind::Network);
  EXPECT_EQ(endless.error().message(),
            "Erreur réseau : response body larger than 1048576 bytes for url (" +
                f.options.endpoints.token_url() + ")");

  // Nobody listening.
  AuthOptions gone = f.options;
  // Changed on a copy, so f.options still points at the fake. Nothing is expected to listen on
  // port 1, and the refused connection has to come back as a Network error, not as a refusal by
  // the platform.
  gone.endpoints.microsoft_login = "http://127.0.0.1:1";
  auto got = request_microsoft_tokens(gone, {});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), AuthError::Kind::Network);
}

// No reply is overridden here, so the fakes' own answers carry the chain through to the end.
TEST(XboxChain, SendsTheFourRequestsAndStoresBothSecrets) {
  Fakes f;
  auto got = complete_xbox_sign_in(f.options, {f.fake.ms_access_token, f.fake.ms_refresh_token});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->profile.uuid, f.fake.uuid);
  EXPECT_EQ(got->minecraft_token, f.fake.minecraft_token);
  EXPECT_EQ(got->expires_at, kNow + 86400);
  ASSERT_TRUE(got->profile.skin.has_value());

  // The order is forced by the data: the user token from the first reply goes into the second
  // request, the XSTS token and user hash into the third, and the Minecraft token into the fourth.
  const auto r = f.fake.server.requests();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].path, test::kUserAuthPath);
  // Compared as text, not as parsed JSON, so the order of the members and the absence of spaces
  // are checked too. The ticket is the Microsoft access token behind the prefix "d=".
  EXPECT_EQ(
      r[0].body,
      R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=)" + f.fake.ms_access_token +
          R"(","SiteName":"user.auth.xboxlive.com"},"RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(r[1].path, test::kXstsPath);
  EXPECT_EQ(r[1].body,
            R"({"Properties":{"SandboxId":"RETAIL","UserTokens":[")" + f.fake.user_token +
                R"("]},"RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
  EXPECT_EQ(r[2].path, test::kLoginPath);
  EXPECT_EQ(r[2].body, R"({"identityToken":"XBL3.0 x=)" + f.fake.user_hash + ";" +
                           f.fake.xsts_token + R"("})");
  // The three POST requests carry their credential in the body and must not send an Authorization
  // header; the profile request does the reverse, with a bearer token and no body to hold one.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r[i].method, "POST");
    EXPECT_EQ(r[i].header("Content-Type"), "application/json");
    EXPECT_EQ(r[i].header("Authorization"), std::nullopt);
  }
  EXPECT_EQ(r[3].method, "GET");
  EXPECT_EQ(r[3].path, test::kProfilePath);
  EXPECT_EQ(r[3].header("Authorization"), "Bearer " + f.fake.minecraft_token);

  EXPECT_EQ(*read_secret("refresh:" + f.fake.uuid).value(), f.fake.ms_refresh_token);
  // The keyring record leaves out the skin and the capes. The returned session does have a skin,
  // as asserted above, so it has to be stripped before the two can be equal.
  Session stripped = *got;
  stripped.profile.skin.reset();
  stripped.profile.capes.clear();
  EXPECT_EQ(*read_secret("session:" + f.fake.uuid).value(), session_record(stripped));
}

// Each row spoils one service and leaves the others answering normally, so the chain gets exactly
// as far as that step and the text names it.
TEST(XboxChain, EachStepsFailures) {
  struct Case {
    const char* path;
    int status;
    std::string body;
    std::string want;
  };
  // A 200 with JSON of the wrong shape is a failure of the step, while a body that is no JSON is a
  // decoding error. XErr is consulted for a 401 and not for a 403, as the row with 2148916233
  // shows. It must be a non-negative integer: -3, 2148916233.5 and an HTML page are all reported
  // as 0. The codes lie above 2147483647, so a signed 32-bit integer cannot hold them.
  const std::vector<Case> cases = {
      {test::kUserAuthPath, 400, "{}", "Échec à l'étape Xbox Live (HTTP 400)."},
      {test::kUserAuthPath, 200, R"({"Token":"t"})", "Échec à l'étape Xbox Live (HTTP 200)."},
      {test::kUserAuthPath, 200, "<html>",
       "Erreur réseau : error decoding response body: expected value at line 1 column 1"},
      {test::kUserAuthPath, 429, "",
       "Trop de connexions à Minecraft en peu de temps, réessaie dans quelques minutes."},
      {test::kXstsPath, 401, R"({"XErr":2148916229})",
       "Le compte Xbox ne peut pas jouer dans ce pays."},
      {test::kXstsPath, 401, R"({"XErr":2148916234})",
       "Le compte n'a pas accepté les conditions d'utilisation Xbox."},
      {test::kXstsPath, 401, R"({"XErr":2148916235})",
       "Xbox Live n'est pas disponible dans ce pays."},
      {test::kXstsPath, 401, R"({"XErr":2148916236})",
       "Une vérification d'âge adulte est requise (Corée du Sud)."},
      {test::kXstsPath, 401, R"({"XErr":2148916237})",
       "Une vérification d'âge adulte est requise."},
      {test::kXstsPath, 401, R"({"XErr":2148916230})", "Erreur XSTS inconnue (XErr : 2148916230)."},
      {test::kXstsPath, 401, R"({"XErr":-3})", "Erreur XSTS inconnue (XErr : 0)."},
      {test::kXstsPath, 401, R"({"XErr":2148916233.5})", "Erreur XSTS inconnue (XErr : 0)."},
      {test::kXstsPath, 401, "<html>", "Erreur XSTS inconnue (XErr : 0)."},
      {test::kXstsPath, 403, R"({"XErr":2148916233})", "Échec à l'étape XSTS (HTTP 403)."},
      {test::kXstsPath, 200, R"({"DisplayClaims":{}})", "Échec à l'étape XSTS (HTTP 200)."},
      {test::kLoginPath, 500, "{}", "Échec à l'étape Minecraft (HTTP 500)."},
      {test::kLoginPath, 200, R"({"access_token":5})", "Échec à l'étape Minecraft (HTTP 200)."},
      {test::kProfilePath, 200, R"({"id":"x","name":5})",
       "Échec à l'étape profil Minecraft (HTTP 200)."},
      {test::kProfilePath, 429, "",
       "Trop de connexions à Minecraft en peu de temps, réessaie dans quelques minutes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status) + " " + c.body);
    // Built anew for each row, since a reply overridden for one row would otherwise still be
    // served in the next.
    Fakes f;
    f.fake.server.serve(c.path, c.body, c.status, "application/json");
    auto got = complete_xbox_sign_in(f.options, {f.fake.ms_access_token, f.fake.ms_refresh_token});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.want);
    // Holds for the profile rows too, where three steps have already succeeded: secrets are stored
    // after the last step or not at all. value() checks that the keyring could be read, nullopt
    // that it has no entry.
    EXPECT_EQ(read_secret("refresh:" + f.fake.uuid).value(), std::nullopt);
    EXPECT_EQ(read_secret("session:" + f.fake.uuid).value(), std::nullopt);
  }
}

TEST(XboxChain, ExpiryFollowsTheLoginsLifetime) {
  struct Case {
    const char* extra;
    std::uint64_t lifetime;
  };
  // The extra text is spliced into the login reply, hence its leading comma. Zero is a valid
  // lifetime and gives kNow itself; a fraction, a negative number or a string does not fail the
  // sign-in but counts as absent, which means 86400 seconds.
  const Case cases[] = {{"", 86400},
                        {R"(,"expires_in":3600)", 3600},
                        {R"(,"expires_in":0)", 0},
                        {R"(,"expires_in":3600.0)", 86400},
                        {R"(,"expires_in":-1)", 86400},
                        {R"(,"expires_in":"3600")", 86400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    Fakes f;
    f.fake.server.serve(test::kLoginPath, f.fake.login_reply(c.extra), 200, "application/json");
    auto got = complete_xbox_sign_in(f.options, {f.fake.ms_access_token, f.fake.ms_refresh_token});
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->expires_at, kNow + c.lifetime);
  }
}

// Every block has its own Fakes, whose destructor empties the keyring entries before the next
// block begins.
TEST(EnsureSession, ReuseRereadAndRefresh) {
  // The name and token differ from what the fakes answer, so a reused session can be told from a
  // new one.
  auto stored = [](const std::string& uuid, std::uint64_t expires) {
    return Session{Profile{uuid, "Old", std::nullopt, {}}, "stored-token", expires};
  };
  {  // Neither secret: none, and no request.
    Fakes f;
    auto got = ensure_session(f.options, f.fake.uuid);
    ASSERT_TRUE(got.ok());
    // Having no session is a success with an empty optional, distinct from the error that a
    // refused refresh gives.
    EXPECT_FALSE(got->has_value());
    EXPECT_EQ(f.fake.server.requests().size(), 0u);
  }
  {  // Expired and no refresh token: none.
    Fakes f;
    ASSERT_TRUE(save_session(stored(f.fake.uuid, kNow - 1)).ok());
    auto got = ensure_session(f.options, f.fake.uuid);
    ASSERT_TRUE(got.ok());
    EXPECT_FALSE(got->has_value());
    EXPECT_EQ(f.fake.server.requests().size(), 0u);
  }
  {  // A profile that cannot be re-read: one line, and the stored session.
    Fakes f;
    // One second more than the hour that must remain for a stored session to be reused, so the
    // only request is the profile's.
    ASSERT_TRUE(save_session(stored(f.fake.uuid, kNow + 3601)).ok());
    f.fake.server.serve(test::kProfilePath, "{}", 401, "application/json");
    ::testing::internal::CaptureStderr();
    auto got = ensure_session(f.options, f.fake.uuid);
    // Ends the capture before the ASSERT below, which could otherwise leave the test with standard
    // error still redirected.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[auth] profil non relu : Échec à l'étape profil Minecraft (HTTP 401).\n");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(**got, stored(f.fake.uuid, kNow + 3601));
  }
  {  // A record that is no JSON and a refresh token: a new session, the record rewritten.
    Fakes f;
    ASSERT_TRUE(write_secret("session:" + f.fake.uuid, "{broken").ok());
    ASSERT_TRUE(write_secret("refresh:" + f.fake.uuid, "stored-refresh").ok());
    auto got = ensure_session(f.options, f.fake.uuid);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ((*got)->minecraft_token, f.fake.minecraft_token);
    EXPECT_TRUE(parse_session(*read_secret("session:" + f.fake.uuid).value()).ok());
    // The refresh token is replaced as well: "stored-refresh" was spent on the request, and the
    // one from the reply takes its place.
    EXPECT_EQ(*read_secret("refresh:" + f.fake.uuid).value(), f.fake.ms_refresh_token);
  }
  {  // Ten minutes left and a refresh the platform refuses: its text, not the stored session.
    Fakes f;
    // The session is still valid, but 600 seconds is under the hour, so a refresh is tried; its
    // refusal is returned as an error.
    ASSERT_TRUE(save_session(stored(f.fake.uuid, kNow + 600)).ok());
    ASSERT_TRUE(write_secret("refresh:" + f.fake.uuid, "stored-refresh").ok());
    f.fake.server.serve(test::kTokenPath, R"({"error_description":"AADSTS700082: expired"})", 400,
                        "application/json");
    auto got = ensure_session(f.options, f.fake.uuid);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), "Microsoft a refusé la connexion : AADSTS700082: expired");
  }
}

}  // namespace
}  // namespace tavrin
