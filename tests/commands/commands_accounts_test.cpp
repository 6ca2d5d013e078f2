// The sign-in and account commands through the dispatcher, against loopback fakes of the
// identity platform, Xbox Live, XSTS and the Minecraft services, and the session's real
// keyring. Each test works on accounts of its own, since tests share one keyring.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/current_session.h"
#include "auth/pkce.h"
#include "auth/redirect_listener.h"
#include "auth/secret_store.h"
#include "build_settings.h"
#include "fixtures/auth_fakes.h"
#include "fixtures/command_harness.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/keyring_tool.h"
#include "fixtures/test_context.h"
#include "store/app_state.h"

namespace tavrin {
namespace {

using test::browser_request;
using test::FakeAuthServices;
using test::FakeBrowser;

// The fixed time every Launcher reports; expiry times in the tests are offsets from it.
constexpr std::uint64_t kNow = 1'800'000'000;

// Skin and capes stay empty, as in the records the keyring keeps, so the result can be compared
// directly with a session that has been stored and read back.
Session stored_session(const std::string& uuid, const std::string& name, std::string token,
                       std::uint64_t expires_at) {
  return Session{Profile{uuid, name, std::nullopt, {}}, std::move(token), expires_at};
}

// One launcher: a sandboxed home, its state, the fakes and a browser.
struct Launcher {
  // The visits may also be set later through set_requests, which is needed when they contain the
  // fake's code, since that exists once the Launcher does. Building one writes no launcher.json,
  // and several tests rely on the file being absent until a command saves it.
  explicit Launcher(std::vector<std::string> visits = {}, Stored initial = {})
      : browser(std::move(visits)),
        state(sandbox.data_root() / "launcher.json", sandbox.data_root(), std::move(initial)) {
    // Writes through the reference into the context, so the commands see these options.
    options = fake.options();
    options.now = [] { return kNow; };
  }
  // Cleans up the accounts listed in made_accounts. A test whose command may store secrets has to
  // add the uuid before the call, so that an ASSERT failing afterwards still leaves the keyring
  // clean.
  ~Launcher() {
    for (const auto& uuid : made_accounts) {
      (void)delete_secret("session:" + uuid);
      (void)delete_secret("refresh:" + uuid);
    }
  }

  // Runs one command with a harness of its own; what lasts between calls is held by the Launcher.
  // The standard error of the latest call replaces err, and each call also checks that none of the
  // fake's secrets was printed. That check uses EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  test::Answer call(const std::string& name, const std::string& args = "{}") {
    test::CommandHarness h(ctx);
    ::testing::internal::CaptureStderr();
    auto a = h.call(name, args);
    err = ::testing::internal::GetCapturedStderr();
    for (const auto& secret : fake.secrets())
      EXPECT_EQ(err.find(secret), std::string::npos) << "secret in standard error: " << err;
    return a;
  }
  // Parsing without exceptions: text that is no JSON gives a discarded value, for which
  // is_object() is false.
  nlohmann::json file() const {
    return nlohmann::json::parse(test::read_file(state.store_path), nullptr, false);
  }
  // Keyring secrets for an account, removed again when the test ends.
  void store_secrets(const Session& s, std::optional<std::string> refresh) {
    // Registered before anything is written, so a failure between the two writes is still cleaned
    // up. Without a refresh token the account has a session entry alone.
    made_accounts.push_back(s.profile.uuid);
    ASSERT_TRUE(save_session(s).ok());
    if (refresh) {
      ASSERT_TRUE(write_secret("refresh:" + s.profile.uuid, *refresh).ok());
    }
  }

  // The order of the members matters. The state takes its paths from the sandbox, the context
  // holds pointers to the state, the current session and the browser, and options refers into the
  // context; each must be built before the one that uses it, and is destroyed after it.
  test::HomeSandbox sandbox;
  FakeAuthServices fake;
  FakeBrowser browser;
  AppState state;
  CurrentSession current;
  test::TestContext ctx{{.app_state = &state, .current_session = &current, .opener = &browser}};
  // A reference, not a copy: a test that changes l.options after construction changes what the
  // next command uses.
  AuthOptions& options = ctx->auth;
  std::string err;
  std::vector<std::string> made_accounts;
};

// The code is filled in here, while "{state}" is left for the fake browser to replace with the
// state of the attempt under way, unknown until the sign-in page is opened.
std::string code_visit(const FakeAuthServices& f) {
  return browser_request("/?code=" + f.code + "&state={state}");
}

// The whole reply as text, so the order of the fields is part of the check.
std::string expected_profile(const FakeAuthServices& f) {
  return R"({"uuid":")" + f.uuid + R"(","name":")" + f.name +
         R"(","skin":{"url":"https://textures.minecraft.net/texture/abc","model":"slim"},)"
         R"("capes":[{"id":"c1","name":"Migrator","url":"https://textures.minecraft.net/texture/cape","active":false}]})";
}

TEST(LoginCommand, SignsInThroughTheBrowserAndRecordsTheAccount) {
  Launcher l;
  // The favicon request comes first to show that an unrelated request is answered without ending
  // the wait for the redirect.
  l.browser.set_requests({browser_request("/favicon.ico"), code_visit(l.fake)});
  l.made_accounts.push_back(l.fake.uuid);
  auto a = l.call("login");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, expected_profile(l.fake));

  // The browser: the favicon got the 404, the redirect the 307-byte success page.
  auto replies = l.browser.replies();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], kNotFoundReply);
  EXPECT_EQ(replies[1], page_reply(kSignInSuccessText));
  // The comparison above builds its expected page with the launcher's own page_reply, so it would
  // follow a change to that function. The literal length does not.
  EXPECT_NE(replies[1].find("Content-Length: 307\r\n"), std::string::npos);

  // The authorize address and the code exchange agree on the redirect and the verifier.
  const std::string opened = l.browser.opened();
  const std::string query = opened.substr(opened.find('?') + 1);
  EXPECT_EQ(opened.substr(0, opened.find('?')),
            l.fake.server.url("/consumers/oauth2/v2.0/authorize"));
  const auto token_requests = l.fake.server.requests();
  ASSERT_FALSE(token_requests.empty());
  // The fake browser records the authorize address without fetching it, so the first request the
  // server sees is the code exchange.
  const auto& exchange = token_requests.front();
  EXPECT_EQ(exchange.path, test::kTokenPath);
  EXPECT_EQ(exchange.header("Content-Type"), "application/x-www-form-urlencoded");
  const std::string redirect = *query_param(query, "redirect_uri");
  EXPECT_EQ(*query_param(exchange.body, "redirect_uri"), redirect);
  EXPECT_EQ(*query_param(exchange.body, "code"), l.fake.code);
  // The verifier travels in the exchange and its challenge in the authorize address. Deriving the
  // challenge again from the verifier proves that both come from the same attempt.
  EXPECT_EQ(pkce_challenge(*query_param(exchange.body, "code_verifier")),
            *query_param(query, "code_challenge"));
  // Only the two ends of the body are fixed text; between them lie the code, the redirect and the
  // verifier, which vary with the attempt.
  EXPECT_TRUE(
      exchange.body.starts_with("client_id=11111111-2222-3333-4444-555555555555&grant_type="
                                "authorization_code&code="))
      << exchange.body;
  EXPECT_TRUE(exchange.body.ends_with("&scope=XboxLive.signin+offline_access")) << exchange.body;

  // launcher.json has the account, active; the keyring both secrets; the session is current.
  auto file = l.file();
  ASSERT_TRUE(file.is_object());
  // No account was active before, so the new one becomes active. The next test covers the other
  // case.
  EXPECT_EQ(file["activeAccount"], l.fake.uuid);
  ASSERT_EQ(file["accounts"].size(), 1u);
  EXPECT_EQ(file["accounts"][0]["name"], "Steve");
  EXPECT_EQ(file["accounts"][0]["skinUrl"], "https://textures.minecraft.net/texture/abc");
  EXPECT_EQ(*read_secret("refresh:" + l.fake.uuid).value(), l.fake.ms_refresh_token);
  auto record = read_secret("session:" + l.fake.uuid);
  // Two separate conditions: the keyring could be read, and it holds an entry.
  ASSERT_TRUE(record.ok() && record->has_value());
  auto stored = parse_session(**record);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->minecraft_token, l.fake.minecraft_token);
  EXPECT_EQ(stored->expires_at, kNow + 86400);
  auto current = l.current.copy();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->minecraft_token, l.fake.minecraft_token);
  // Compares the entire standard error, so any further line would fail the test.
  EXPECT_EQ(l.err, "[auth] connecté : Steve (" + l.fake.uuid + ")\n");
}

// With an account already active, signing in appends the new one to the list but moves neither the
// active account nor the current session. The reply is still the profile of the account that has
// just signed in.
TEST(LoginCommand, ASecondAccountIsOnlyAdded) {
  Stored initial;
  initial.accounts = {AccountRef{"aaaaaaaa-0000-0000-0000-000000000001", "Alex", std::nullopt}};
  initial.active_account = "aaaaaaaa-0000-0000-0000-000000000001";
  Launcher l({}, initial);
  l.browser.set_requests({code_visit(l.fake)});
  l.made_accounts.push_back(l.fake.uuid);
  // Put in place by hand so that an unwanted replacement would show; its token "older" is not one
  // the fakes give out.
  const Session older = stored_session(*initial.active_account, "Alex", "older", kNow);
  l.current.replace(older);
  auto a = l.call("login");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, expected_profile(l.fake));
  auto file = l.file();
  EXPECT_EQ(file["activeAccount"], *initial.active_account);
  ASSERT_EQ(file["accounts"].size(), 2u);
  EXPECT_EQ(file["accounts"][1]["uuid"], l.fake.uuid);
  EXPECT_EQ(l.current.copy(), older);
}

// Every failed attempt: the text of the sign-in error, the failure page when the browser came
// back, one standard-error line, and nothing recorded.
TEST(LoginCommand, FailuresReplyTheirText) {
  struct Case {
    const char* name;
    std::vector<std::string> visits;  // "{code}" stands for the fake's code
    // Null leaves every service with its normal answer, for the rows that fail at the redirect or
    // before it.
    const char* path = nullptr;       // a service answering otherwise
    int status = 0;
    std::string body;
    std::string want;
    // When false, the browser's replies are not examined at all.
    bool failure_page = false;
    // Zero keeps the deadline from the options. The rows that wait for a timeout set a short one,
    // and the 800 ms row shows that a favicon request does not count as the redirect.
    long deadline_ms = 0;
  };
  const std::string code_target = "/?code={code}&state={state}";
  // With the right state, access_denied has a text of its own and its description is ignored,
  // while other errors show their description decoded: "+" becomes a space and %0A a line break,
  // and here the second line is kept. The token endpoint's description, by contrast, is cut at its
  // first line. A missing or different state gives the same invalid-reply text whether the
  // redirect brought a code or an error.
  const std::vector<Case> cases = {
      {"cancelled",
       {browser_request("/?error=access_denied&error_description=The+user+said+no&state={state}")},
       nullptr,
       0,
       "",
       "Connexion annulée.",
       true},
      {"refused",
       {browser_request("/?error=server_error&error_description=Try+later%0Asecond&state={state}")},
       nullptr,
       0,
       "",
       "Microsoft a refusé la connexion : Try later\nsecond",
       true},
      {"wrong state",
       {browser_request("/?code={code}&state=not-the-state")},
       nullptr,
       0,
       "",
       "Réponse de connexion invalide.",
       true},
      {"code without state",
       {browser_request("/?code={code}")},
       nullptr,
       0,
       "",
       "Réponse de connexion invalide.",
       true},
      // Another local program cannot end the attempt with a text of its choosing.
      {"error without the state",
       {browser_request("/?error=x&error_description=Visit+evil.example")},
       nullptr,
       0,
       "",
       "Réponse de connexion invalide.",
       true},
      {"error with another state",
       {browser_request("/?error=access_denied&state=forged")},
       nullptr,
       0,
       "",
       "Réponse de connexion invalide.",
       true},
      {"no redirect in time", {}, nullptr, 0, "", "La connexion a expiré, réessaie.", false, 300},
      {"only a favicon in time",
       {browser_request("/favicon.ico")},
       nullptr,
       0,
       "",
       "La connexion a expiré, réessaie.",
       false,
       800},
      {"token refused",
       {browser_request(code_target)},
       test::kTokenPath,
       400,
       R"({"error":"invalid_grant","error_description":"AADSTS70000: The code has expired.\r\nTrace ID: 1"})",
       "Microsoft a refusé la connexion : AADSTS70000: The code has expired."},
      {"no Xbox account",
       {browser_request(code_target)},
       test::kXstsPath,
       401,
       R"({"Identity":"0","XErr":2148916233,"Message":""})",
       "Aucun compte Xbox associé à ce compte Microsoft. Le compte doit être configuré sur "
       "xbox.com."},
      {"child account",
       {browser_request(code_target)},
       test::kXstsPath,
       401,
       R"({"XErr":2148916238})",
       "Compte enfant : doit être ajouté à une famille Xbox par un adulte."},
      {"banned",
       {browser_request(code_target)},
       test::kXstsPath,
       401,
       R"({"XErr":2148916227})",
       "Le compte Xbox est banni."},
      {"unknown XErr",
       {browser_request(code_target)},
       test::kXstsPath,
       401,
       R"({"XErr":2148916230})",
       "Erreur XSTS inconnue (XErr : 2148916230)."},
      {"XSTS 401 without body",
       {browser_request(code_target)},
       test::kXstsPath,
       401,
       "",
       "Erreur XSTS inconnue (XErr : 0)."},
      {"too many requests",
       {browser_request(code_target)},
       test::kLoginPath,
       429,
       "{}",
       "Trop de connexions à Minecraft en peu de temps, réessaie dans quelques minutes."},
      {"not allowed",
       {browser_request(code_target)},
       test::kLoginPath,
       403,
       "{}",
       "Le launcher n'est pas autorisé par Mojang (login_with_xbox → 403)."},
      {"no Java Edition",
       {browser_request(code_target)},
       test::kProfilePath,
       404,
       "{}",
       "Ce compte Microsoft ne possède pas Minecraft: Java Edition."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Launcher per row, so neither an overridden service nor a recorded account carries
    // over.
    Launcher l;
    std::vector<std::string> visits;
    for (auto v : c.visits) {
      auto at = v.find("{code}");
      // The 6 is the length of "{code}". The rows are written before any fake exists, so its code
      // can be put in no earlier than here.
      if (at != std::string::npos) v.replace(at, 6, l.fake.code);
      visits.push_back(v);
    }
    l.browser.set_requests(visits);
    if (c.path) l.fake.server.serve(c.path, c.body, c.status, "application/json");
    if (c.deadline_ms) l.options.sign_in_deadline = std::chrono::milliseconds(c.deadline_ms);
    // Registered although the sign-in should fail: if it succeeded by mistake, its secrets would
    // still be removed.
    l.made_accounts.push_back(l.fake.uuid);
    auto a = l.call("login");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(), c.want);
    EXPECT_EQ(l.err, "[auth] échec de la connexion : " + c.want + "\n");
    auto replies = l.browser.replies();
    if (c.failure_page) {
      ASSERT_EQ(replies.size(), 1u);
      EXPECT_EQ(replies[0], page_reply(kSignInFailureText));
      // Pins the length as a literal, because page_reply on the line above would follow a changed
      // page.
      EXPECT_NE(replies[0].find("Content-Length: 299\r\n"), std::string::npos);
    }
    // The file is created by the first save, so its absence shows that no account was recorded.
    EXPECT_FALSE(std::filesystem::exists(l.state.store_path));
    EXPECT_FALSE(l.current.copy().has_value());
    // Rows that fail before the Xbox chain are done here. The comparison is between pointers,
    // which works because the rows hold these very constants.
    if (c.path != test::kProfilePath && c.path != test::kXstsPath && c.path != test::kLoginPath)
      continue;
    // The chain stopped before storing anything.
    EXPECT_FALSE(read_secret("refresh:" + l.fake.uuid).value().has_value());
  }
}

// When the browser cannot be opened, the opener's message is passed on behind the internal-error
// prefix, and no service is contacted.
TEST(LoginCommand, AnOpenerFailureIsAnInternalError) {
  Launcher l;
  l.browser.refuse_with = "no handler for http";
  auto a = l.call("login");
  EXPECT_EQ(a.text(), "Erreur interne : no handler for http");
  EXPECT_EQ(l.fake.server.requests().size(), 0u);
}

// A build whose client id is still the placeholder cannot sign anybody in: it says so at once
// instead of opening a page that cannot work and waiting for it.
TEST(LoginCommand, APlaceholderClientIdFailsAtOnce) {
  for (const char* id : {"00000000-0000-0000-0000-000000000000", ""}) {
    Launcher l({code_visit(FakeAuthServices())});
    l.options.endpoints.client_id = id;
    // Limits how long the test would run if the command did wait for a redirect.
    l.options.sign_in_deadline = std::chrono::seconds(3);
    auto a = l.call("login");
    ASSERT_FALSE(a.ok) << id;
    EXPECT_EQ(a.text(),
              "La connexion Microsoft n'est pas configurée dans cette version du launcher : il lui "
              "manque l'identifiant d'application Microsoft. Installe la version officielle du "
              "Tavrin Launcher.")
        << id;
    EXPECT_EQ(l.browser.opened(), "") << "a sign-in page was opened";
    EXPECT_EQ(l.fake.server.requests().size(), 0u);
    EXPECT_EQ(stored_snapshot(l.state).accounts.size(), 0u);
  }
}

// The limit is exclusive: with 3601 seconds left the stored session is reused, with exactly 3600
// it is refreshed, and an expired one is refreshed in the same way.
TEST(RestoreSessionCommand, ReusesWhileMoreThanAnHourRemainsAndRefreshesOtherwise) {
  struct Case {
    std::uint64_t expires_at;
    bool refreshed;
  };
  for (const Case c : {Case{kNow + 3601, false}, Case{kNow + 3600, true}, Case{kNow - 10, true}}) {
    SCOPED_TRACE(c.expires_at - kNow);
    Launcher l;
    ASSERT_TRUE(l.state
                    .modify([&](Stored& s) {
                      s.accounts = {AccountRef{l.fake.uuid, "OldName", std::nullopt}};
                      s.active_account = l.fake.uuid;
                    })
                    .ok());
    // The refresh token is present in every row, so in the first one reuse is a decision about the
    // remaining time and not the lack of an alternative.
    l.store_secrets(stored_session(l.fake.uuid, "OldName", "stored-token", c.expires_at),
                    l.fake.ms_refresh_token);
    auto a = l.call("restore_session");
    ASSERT_TRUE(a.ok) << a.json;
    // The same reply on both paths, because the profile is read from the service even when the
    // stored token is reused; the name stored beforehand is "OldName".
    EXPECT_EQ(a.json, expected_profile(l.fake));
    EXPECT_EQ(l.err, "[auth] reconnexion : Steve\n");
    auto current = l.current.copy();
    ASSERT_TRUE(current.has_value());
    const auto requests = l.fake.server.requests();
    if (c.refreshed) {
      // One request to the token endpoint and the four of the Xbox chain.
      ASSERT_EQ(requests.size(), 5u);
      EXPECT_EQ(requests[0].path, test::kTokenPath);
      EXPECT_EQ(requests[0].body,
                "client_id=11111111-2222-3333-4444-555555555555&grant_type="
                "refresh_token&refresh_token=" +
                    l.fake.ms_refresh_token + "&scope=XboxLive.signin+offline_access");
      EXPECT_EQ(current->minecraft_token, l.fake.minecraft_token);
      EXPECT_EQ(current->expires_at, kNow + 86400);
    } else {
      // Reuse costs a single request, the profile read, and it is made with the stored token.
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].path, test::kProfilePath);
      EXPECT_EQ(requests[0].header("Authorization"), "Bearer stored-token");
      EXPECT_EQ(current->minecraft_token, "stored-token");
      EXPECT_EQ(current->expires_at, c.expires_at);
    }
    // The entry is brought up to date: the new name and skin.
    auto file = l.file();
    EXPECT_EQ(file["accounts"][0]["name"], "Steve");
    EXPECT_EQ(file["activeAccount"], l.fake.uuid);
  }
}

// An account with neither secret is not an error: the reply is null and the current session is
// cleared, but the account stays active in launcher.json.
TEST(RestoreSessionCommand, AnActiveAccountWithoutSecretsGivesNull) {
  Launcher l;
  ASSERT_TRUE(l.state
                  .modify([&](Stored& s) {
                    s.accounts = {AccountRef{l.fake.uuid, "Steve", std::nullopt}};
                    s.active_account = l.fake.uuid;
                  })
                  .ok());
  // Set beforehand so that the clearing can be observed; a new Launcher has no current session
  // anyway.
  l.current.replace(stored_session(l.fake.uuid, "Steve", "t", kNow));
  auto a = l.call("restore_session");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.json, "null");
  EXPECT_EQ(l.err, "[auth] reconnexion : aucun compte\n");
  EXPECT_FALSE(l.current.copy().has_value());
  EXPECT_EQ(l.file()["activeAccount"], l.fake.uuid);
  EXPECT_EQ(l.fake.server.requests().size(), 0u);
}

// Unlike missing secrets, a refused refresh is a rejection, and the current session is left as it
// was.
TEST(RestoreSessionCommand, ARefusedRefreshIsReportedAndChangesNothing) {
  Launcher l;
  ASSERT_TRUE(l.state.modify([&](Stored& s) { s.active_account = l.fake.uuid; }).ok());
  // 600 seconds is less than an hour, which forces the refresh.
  l.store_secrets(stored_session(l.fake.uuid, "Steve", "t", kNow + 600), "revoked");
  l.fake.server.serve(test::kTokenPath, R"({"error":"invalid_grant"})", 400, "application/json");
  // Its token differs from the stored "t", so loading the stored session by mistake would be
  // noticed.
  const Session before = stored_session(l.fake.uuid, "Steve", "before", kNow);
  l.current.replace(before);
  auto a = l.call("restore_session");
  EXPECT_EQ(a.text(), "Microsoft a refusé la connexion : invalid_grant");
  EXPECT_EQ(l.err,
            "[auth] échec de la reconnexion : Microsoft a refusé la connexion : invalid_grant\n");
  EXPECT_EQ(l.current.copy(), before);
}

// The older scheme's two entries are global, so every case that looks at them runs here, in
// order.
TEST(RestoreSessionCommand, WithoutActiveAccountMigratesTheOlderEntries) {
  const char* service = settings::kAppId;
  // The older entries carry no account id, so the Launcher's own cleanup does not reach them.
  auto clear_legacy = [&] {
    test::keyring_clear(service, kLegacySessionEntry);
    test::keyring_clear(service, kLegacyRefreshEntry);
  };
  // A run that stopped early may have left entries behind, since the clearing at the end is
  // skipped when an ASSERT fails.
  clear_legacy();
  {  // Nothing to migrate.
    Launcher l;
    auto a = l.call("restore_session");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(l.err, "[auth] reconnexion : aucun compte\n");
    EXPECT_FALSE(std::filesystem::exists(l.state.store_path));
  }
  {  // An unreadable old session stays where it is.
    Launcher l;
    // The refresh entry alone does not start a migration: while the session beside it cannot be
    // read, both remain untouched and the reply is null.
    ASSERT_TRUE(test::keyring_store(service, kLegacySessionEntry, "{not json"));
    ASSERT_TRUE(test::keyring_store(service, kLegacyRefreshEntry, "old-refresh"));
    auto a = l.call("restore_session");
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(test::keyring_lookup(service, kLegacySessionEntry), "{not json");
    EXPECT_EQ(test::keyring_lookup(service, kLegacyRefreshEntry), "old-refresh");
    clear_legacy();
  }
  for (bool with_refresh : {true, false}) {
    SCOPED_TRACE(with_refresh);
    Launcher l;
    // The list is not empty, yet the migration goes ahead: what counts is that no account is
    // active.
    Stored other;
    other.accounts = {AccountRef{"bbbbbbbb-0000-0000-0000-000000000002", "Other", std::nullopt}};
    ASSERT_TRUE(l.state.modify([&](Stored& s) { s = other; }).ok());
    // A random id, because the migrated secrets land in the keyring the tests share.
    const std::string uuid = test::random_account_uuid();
    l.made_accounts.push_back(uuid);
    // Only 100 seconds remain, well under the hour, and still no refresh follows: the old session
    // is taken over as it stands. That is why the reply has a null skin and no capes, and why the
    // server sees no request, even when a refresh token was there.
    const Session old = stored_session(uuid, "Legacy", "legacy-token", kNow + 100);
    ASSERT_TRUE(test::keyring_store(service, kLegacySessionEntry, session_record(old)));
    if (with_refresh) {
      ASSERT_TRUE(test::keyring_store(service, kLegacyRefreshEntry, "legacy-refresh"));
    }
    auto a = l.call("restore_session");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, R"({"uuid":")" + uuid + R"(","name":"Legacy","skin":null,"capes":[]})");
    EXPECT_EQ(l.err, "[auth] reconnexion : Legacy\n");
    // The entries are moved, not copied: both old names are gone, and the same session record is
    // found under the account's own name.
    EXPECT_EQ(test::keyring_lookup(service, kLegacySessionEntry), std::nullopt);
    EXPECT_EQ(test::keyring_lookup(service, kLegacyRefreshEntry), std::nullopt);
    EXPECT_EQ(*read_secret("session:" + uuid).value(), session_record(old));
    // No empty refresh entry is made up when the older scheme had none.
    EXPECT_EQ(read_secret("refresh:" + uuid).value(),
              with_refresh ? std::optional<std::string>("legacy-refresh") : std::nullopt);
    auto file = l.file();
    // The migrated account goes behind the existing one and becomes the active account.
    ASSERT_EQ(file["accounts"].size(), 2u);
    EXPECT_EQ(file["accounts"][1]["uuid"], uuid);
    EXPECT_EQ(file["activeAccount"], uuid);
    EXPECT_EQ(l.current.copy(), old);
    EXPECT_EQ(l.fake.server.requests().size(), 0u);
  }
  clear_legacy();
}

TEST(UseAccountCommand, WithoutSecretsTheAccountMustSignInAgain) {
  Launcher l;
  const std::string other = test::random_account_uuid();
  ASSERT_TRUE(l.state
                  .modify([&](Stored& s) {
                    s.accounts = {AccountRef{l.fake.uuid, "Steve", std::nullopt},
                                  AccountRef{other, "Alex", std::nullopt}};
                    s.active_account = l.fake.uuid;
                  })
                  .ok());
  const Session before = stored_session(l.fake.uuid, "Steve", "t", kNow);
  l.current.replace(before);
  // The second id is neither in the list nor shaped like an account id. It gets the same answer as
  // a known account without secrets, and in both cases the active account and the current session
  // stay put.
  for (const std::string& uuid : {other, std::string("../not-an-id")}) {
    auto a = l.call("use_account", nlohmann::json({{"uuid", uuid}}).dump());
    EXPECT_EQ(a.text(), "Ce compte doit se reconnecter.");
  }
  EXPECT_EQ(l.file()["activeAccount"], l.fake.uuid);
  EXPECT_EQ(l.current.copy(), before);
  EXPECT_EQ(l.fake.server.requests().size(), 0u);
}

// The account switched to is missing from the stored list on purpose: a session in the keyring is
// enough to make it active.
TEST(UseAccountCommand, SwitchesToAnAccountWithASession) {
  Launcher l;
  ASSERT_TRUE(l.state
                  .modify([&](Stored& s) {
                    s.accounts = {AccountRef{"x", "X", std::nullopt}};
                    s.active_account = "x";
                  })
                  .ok());
  // 7200 seconds is above the hour, so the session is usable without the refresh token, which is
  // not stored here.
  l.store_secrets(stored_session(l.fake.uuid, "Steve", "stored-token", kNow + 7200), std::nullopt);
  auto a = l.call("use_account", nlohmann::json({{"uuid", l.fake.uuid}}).dump());
  ASSERT_TRUE(a.ok) << a.json;
  // The stored session has no skin or capes; those in the reply come from the profile read again
  // with its token.
  EXPECT_EQ(a.json, expected_profile(l.fake));
  auto file = l.file();
  EXPECT_EQ(file["activeAccount"], l.fake.uuid);
  EXPECT_EQ(file["accounts"].size(), 1u);  // not added to the list
  EXPECT_EQ(l.current.copy()->minecraft_token, "stored-token");
}

// Three removals on one Launcher, each starting from the state the previous one left: first A,
// then C, then B, the last account.
TEST(RemoveAccountCommand, RemovingTheActiveAccountMakesTheNextOneCurrent) {
  Launcher l;
  const std::string a_id = test::random_account_uuid(), c_id = test::random_account_uuid();
  const std::string b_id = l.fake.uuid;  // the fakes answer as this account
  ASSERT_TRUE(l.state
                  .modify([&](Stored& s) {
                    s.accounts = {AccountRef{a_id, "A", std::nullopt},
                                  AccountRef{b_id, "B", std::nullopt},
                                  AccountRef{c_id, "C", std::nullopt}};
                    s.active_account = a_id;
                  })
                  .ok());
  // A and B get secrets and C gets none, so the successor is usable in the first removal.
  l.store_secrets(stored_session(a_id, "A", "a-token", kNow + 7200), "a-refresh");
  l.store_secrets(stored_session(b_id, "B", "b-token", kNow + 7200), "b-refresh");
  l.current.replace(stored_session(a_id, "A", "a-token", kNow + 7200));

  auto a = l.call("remove_account", nlohmann::json({{"uuid", a_id}}).dump());
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, expected_profile(l.fake));
  auto file = l.file();
  ASSERT_EQ(file["accounts"].size(), 2u);
  // The first account left in the list becomes the active one.
  EXPECT_EQ(file["accounts"][0]["uuid"], b_id);
  EXPECT_EQ(file["accounts"][1]["uuid"], c_id);
  EXPECT_EQ(file["activeAccount"], b_id);
  // The removed account's two secrets go with it, while those of the account that takes over are
  // kept.
  EXPECT_EQ(read_secret("session:" + a_id).value(), std::nullopt);
  EXPECT_EQ(read_secret("refresh:" + a_id).value(), std::nullopt);
  EXPECT_EQ(*read_secret("refresh:" + b_id).value(), "b-refresh");
  EXPECT_EQ(l.current.copy()->minecraft_token, "b-token");

  // B without a usable session: C is not tried, and nothing is current.
  ASSERT_TRUE(delete_secret("session:" + b_id).ok());
  ASSERT_TRUE(delete_secret("refresh:" + b_id).ok());
  // Makes C the active account directly in the state, so that removing it has to choose a
  // successor again.
  ASSERT_TRUE(l.state.modify([&](Stored& s) { s.active_account = c_id; }).ok());
  auto again = l.call("remove_account", nlohmann::json({{"uuid", c_id}}).dump());
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.json, "null");
  // B becomes active in launcher.json although it has no session to load, so the reply is null and
  // no session is current.
  EXPECT_EQ(l.file()["activeAccount"], b_id);
  EXPECT_FALSE(l.current.copy().has_value());

  // The last account.
  l.current.replace(stored_session(b_id, "B", "t", kNow));
  auto last = l.call("remove_account", nlohmann::json({{"uuid", b_id}}).dump());
  ASSERT_TRUE(last.ok);
  EXPECT_EQ(last.json, "null");
  EXPECT_TRUE(l.file()["accounts"].empty());
  EXPECT_TRUE(l.file()["activeAccount"].is_null());
  EXPECT_FALSE(l.current.copy().has_value());
}

}  // namespace
}  // namespace tavrin
