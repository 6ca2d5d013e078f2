/*
 * Follows the browser's half of a sign-in, from the address it is sent to up to the redirect that
 * comes back to a local port. The parsing of requests and queries, the fixed replies, the PKCE
 * values and the authorize address are checked alone first. The last tests then open a real
 * listener, send it raw bytes from another thread, and check both how the wait ends and what each
 * connection received.
 */
#include "auth/redirect_listener.h"

#include <future>

#include <gtest/gtest.h>

#include "auth/endpoints.h"
#include "auth/pkce.h"
#include "fixtures/auth_fakes.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using test::browser_request;

TEST(QueryParam, DecodesKeysAndValuesAndTakesTheFirstPair) {
  struct Case {
    const char* query;
    const char* key;
    std::optional<std::string> want;
  };
  // Pairs are cut at "&", empty ones are skipped, and the first "=" splits key from value, so
  // code=a=b gives a=b. Keys are decoded before they are compared, and compared with case. A key
  // with no "=" has an empty value, which differs from a missing key. Broken escapes such as %zz
  // or a final %4 stay as written, and a decoded byte that is not UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {"code=abc&state=S", "code", "abc"},
      {"state=S&state=T", "state", "S"},
      {"%63ode=abc", "code", "abc"},
      {"code", "code", ""},
      {"code=", "code", ""},
      {"&&code=a=b&", "code", "a=b"},
      {"error_description=Bad+request%0Asecond+line", "error_description",
       "Bad request\nsecond line"},
      {"x=100%&y=%zz%4", "x", "100%"},
      {"x=100%&y=%zz%4", "y", "%zz%4"},
      {"x=%C3%A9t%C3%A9", "x", "été"},
      {"x=%FF", "x", "\xEF\xBF\xBD"},
      {"Code=abc", "code", std::nullopt},
      {"", "code", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(query_param(c.query, c.key), c.want) << c.query << " " << c.key;
}

TEST(RedirectRequest, TargetIsTheSecondWordOfTheFirstLine) {
  struct Case {
    const char* bytes;
    std::optional<std::string> want;
  };
  // Any run of white space separates the words, and the search stops at the end of the first line.
  // So "GET \r\n/next" has no target, and neither has a request that opens with an empty line.
  const Case cases[] = {
      {"GET /?code=abc HTTP/1.1\r\nHost: x\r\n\r\n", "/?code=abc"},
      {"POST\t/a  HTTP/1.1", "/a"},
      {"GET\xE3\x80\x80/wide", "/wide"},  // U+3000 is white space too
      {"GET", std::nullopt},
      {"GET \r\n/next", std::nullopt},
      {"\r\nGET /?code=abc HTTP/1.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(request_target(c.bytes), c.want) << c.bytes;

  // The fragment is cut off. A target without a query gives an empty string, while one that cannot
  // be read as an address gives none; the wait below treats the two differently.
  EXPECT_EQ(target_query("/?code=abc#state=x"), "code=abc");
  EXPECT_EQ(target_query("/favicon.ico"), "");
  EXPECT_EQ(target_query("?a=b"), "a=b");
  EXPECT_EQ(target_query(":notaport/?code=abc"), std::nullopt);
}

TEST(RedirectReplies, AreTheFixedBytes) {
  EXPECT_EQ(kNotFoundReply.size(), 64u);
  const std::string ok = page_reply(kSignInSuccessText);
  const std::string bad = page_reply(kSignInFailureText);
  EXPECT_EQ(kSignInSuccessText.size(), 80u);
  EXPECT_EQ(kSignInFailureText.size(), 72u);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // The seven characters after the head are the three digits 307, the line end and the first two
  // letters of the next header.
  EXPECT_EQ(ok.substr(0, head.size() + 7), head + "307\r\nCo");
  // The body starts four bytes after the blank line is found, and its length must equal the
  // announced one. The failure text is 8 bytes shorter than the success text (72 against 80), so
  // its body is 299 bytes.
  EXPECT_EQ(ok.size() - ok.find("\r\n\r\n") - 4, 307u);
  EXPECT_EQ(bad.size() - bad.find("\r\n\r\n") - 4, 299u);
  EXPECT_TRUE(ok.ends_with("<p>" + std::string(kSignInSuccessText) + "</p></body></html>"));
}

TEST(Pkce, ValuesHaveTheirLengthsAndTheChallengeIsS256) {
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto a = make_pkce(), b = make_pkce();
  // 43 characters are what 32 bytes take in base64url without padding, and the 22 of the state are
  // what 16 bytes take.
  EXPECT_EQ(a.verifier.size(), 43u);
  EXPECT_EQ(a.challenge, pkce_challenge(a.verifier));
  EXPECT_EQ(a.state.size(), 22u);
  EXPECT_NE(a.verifier, b.verifier);
  EXPECT_NE(a.state, b.state);
  // These characters need no escaping in a query, so the values reach the address unchanged.
  for (char c : a.verifier + a.state)
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
}

TEST(Pkce, AuthorizeUrlHasItsEightPairsInOrder) {
  AuthEndpoints e = production_endpoints();
  // A made-up id keeps the expected address independent of the production one.
  e.client_id = "11111111-2222-3333-4444-555555555555";
  // The dash, underscore and dot must come out as they are, while the redirect address is escaped
  // (":" becomes %3A and "/" becomes %2F) and the space in the scope becomes "+".
  PkceValues v{"verifier", "cha-llenge_x", "st.ate"};
  EXPECT_EQ(authorize_url(e, "http://localhost:4321", v),
            "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize?client_id=11111111-"
            "2222-3333-4444-555555555555&response_type=code&redirect_uri=http%3A%2F%2Flocalhost%"
            "3A4321&scope=XboxLive.signin+offline_access&code_challenge=cha-llenge_x&code_"
            "challenge_method=S256&state=st.ate&prompt=select_account");
}

TEST(ProductionEndpoints, ProtocolValuesNameTheRealServices) {
  const AuthEndpoints e = production_endpoints();
  EXPECT_EQ(e.xbox_site_name, "user.auth.xboxlive.com");
  EXPECT_EQ(e.xbox_relying_party, "http://auth.xboxlive.com");
  EXPECT_EQ(e.minecraft_relying_party, "rp://api.minecraftservices.com/");
  EXPECT_EQ(e.token_url(), "https://login.microsoftonline.com/consumers/oauth2/v2.0/token");
  EXPECT_EQ(url_host("http://127.0.0.1:8080/x"), "127.0.0.1");
}

// The listener against raw connections: each case is what a browser (or anything else on
// the machine) sends, and how the wait ends.
TEST(WaitForRedirect, EndsOnTheFirstRedirectWithAnErrorOrACode) {
  const std::string S = "expected-state";
  // Each entry of visits is one connection's raw bytes, sent in order, and replies holds the
  // answer to each at the same index. Exactly one of code and error is set.
  struct Case {
    const char* name;
    std::vector<std::string> visits;
    std::optional<std::string> code;   // the wait's code, else:
    std::optional<std::string> error;  // the error's text
    std::vector<std::string> replies;  // what each connection got
  };
  const std::string okp = page_reply(kSignInSuccessText), badp = page_reply(kSignInFailureText);
  const std::string nf(kNotFoundReply);
  // The state is checked before an error or a code is believed, so even access_denied without it
  // is an invalid answer. With the right state, access_denied means cancelled, and other errors
  // show their description or else the error itself; an empty error still counts as one. A query
  // with neither gets the not-found reply and the wait goes on. Requests without a readable target
  // are closed without a reply, and the wait goes on as well.
  const std::vector<Case> cases = {
      {"code", {browser_request("/?code=abc&state=" + S)}, "abc", {}, {okp}},
      {"any method and path",
       {"DELETE /some/path?state=" + S + "&code=abc HTTP/1.0\r\n\r\n"},
       "abc",
       {},
       {okp}},
      {"favicon first",
       {browser_request("/favicon.ico"), browser_request("/?code=abc&state=" + S)},
       "abc",
       {},
       {nf, okp}},
      {"first state counts",
       {browser_request("/?code=abc&state=" + S + "&state=T")},
       "abc",
       {},
       {okp}},
      {"encoded key", {browser_request("/?%63ode=abc&state=" + S)}, "abc", {}, {okp}},
      {"cancelled",
       {browser_request("/?error=access_denied&state=" + S)},
       {},
       "Connexion annulée.",
       {badp}},
      {"refused with description",
       {browser_request(
           "/?error=invalid_request&error_description=Bad+request%0Asecond+line&state=" + S)},
       {},
       "Microsoft a refusé la connexion : Bad request\nsecond line",
       {badp}},
      {"refused with the error itself",
       {browser_request("/?error=temporarily_unavailable&state=" + S)},
       {},
       "Microsoft a refusé la connexion : temporarily_unavailable",
       {badp}},
      {"empty error",
       {browser_request("/?error=&state=" + S)},
       {},
       "Microsoft a refusé la connexion : ",
       {badp}},
      {"error without state",
       {browser_request("/?error=access_denied")},
       {},
       "Réponse de connexion invalide.",
       {badp}},
      {"code without state",
       {browser_request("/?code=abc")},
       {},
       "Réponse de connexion invalide.",
       {badp}},
      {"state off by one",
       {browser_request("/?code=abc&state=" + S.substr(1) + "X")},
       {},
       "Réponse de connexion invalide.",
       {badp}},
      {"request cut in the query",
       {"GET /?code=abc&sta"},
       {},
       "Réponse de connexion invalide.",
       {badp}},
      {"dropped without reply",
       {"GET", "\r\nGET /?code=abc&state=" + S + " HTTP/1.1\r\n\r\n",
        "GET :bad/?code=abc HTTP/1.1\r\n\r\n", "", browser_request("/?code=abc&state=" + S)},
       "abc",
       {},
       {"", "", "", "", okp}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = RedirectListener::open();
    ASSERT_TRUE(listener.ok());
    // Runs on another thread because wait_for_redirect blocks this one. The listener is already
    // open, so the visitor's connections can queue before the wait begins.
    auto visits = std::async(std::launch::async, test::visit, listener->port(), c.visits);
    // 20 seconds bound the whole wait and 300 ms the reading of one connection, so the silent
    // visitor in the last case delays the next one only briefly.
    auto got = wait_for_redirect(*listener, S, std::chrono::steady_clock::now() + 20s, 300ms);
    // Closed before the checks: a failed ASSERT leaves through the future's destructor, which
    // waits for the visitor thread, and that thread should not be left with a connection nobody
    // will serve.
    listener->close();
    if (c.code) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, *c.code);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), *c.error);
    }
    EXPECT_EQ(visits.get(), c.replies);
  }
}

TEST(WaitForRedirect, TimesOutAtTheDeadlineEvenDuringARead) {
  auto listener = RedirectListener::open();
  ASSERT_TRUE(listener.ok());
  const auto start = std::chrono::steady_clock::now();
  // Nobody connects here, so the deadline alone ends the wait.
  auto got = wait_for_redirect(*listener, "S", start + 200ms, 5s);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), AuthError::Kind::TimedOut);

  // A silent connection holds the read when the deadline passes.
  auto silent =
      std::async(std::launch::async, test::visit, listener->port(), std::vector<std::string>{""});
  // The read limit of 5 seconds is far longer than the 300 ms deadline, so a timeout here means
  // that the deadline also cuts short a read in progress.
  got = wait_for_redirect(*listener, "S", std::chrono::steady_clock::now() + 300ms, 5s);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), AuthError::Kind::TimedOut);
  listener->close();
  // The silent connection was closed without a byte of reply, not even the failure page.
  EXPECT_EQ(silent.get(), std::vector<std::string>{""});
}

}  // namespace
}  // namespace tavrin
