/*
 * Runs the site feed against a local HTTP server and compares the resulting JSON as an exact
 * string, so key order and spacing count. The fixture registers the news, status and votes
 * documents, then fetch() points the base address at that server and passes the result of
 * fetch_site_feed through site_feed_json. The tests then replace single answers with errors, odd
 * documents, oversized bodies or delays, and expect null for the affected part while the other
 * parts keep their content. The last test covers where the base address comes from.
 */
#include "site/site_feed.h"

#include <gtest/gtest.h>

#include <map>

#include "app/http_client.h"
#include "build_settings.h"
#include "fixtures/http_server.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

const std::string kNews =
    R"({"items":[{"title":"Mise à jour","excerpt":"Du neuf","image":"https://img.essai/a.png","url":"https://site.essai/a","publishedAt":"2025-01-02T10:00:00Z"}]})";
const std::string kStatus =
    R"({"servers":[{"id":"survie","online":true,"players":12},{"id":"lobby","online":false,"players":0}]})";
const std::string kVotes = R"({"votes":[{"player":"Alex","votedAt":"2025-01-02T09:00:00Z"}]})";

const std::string kNewsJson =
    R"([{"title":"Mise à jour","excerpt":"Du neuf","image":"https://img.essai/a.png","url":"https://site.essai/a","publishedAt":"2025-01-02T10:00:00Z"}])";
// The status document's "servers" list comes out under the name "modes".
const std::string kModesJson =
    R"([{"id":"survie","online":true,"players":12},{"id":"lobby","online":false,"players":0}])";
const std::string kVotesJson = R"([{"player":"Alex","votedAt":"2025-01-02T09:00:00Z"}])";

// The arguments are pasted in as raw JSON, so an absent part is passed as the text null:
// feed("[]", "null", "[]") gives {"news":[],"modes":null,"votes":[]}.
std::string feed(const std::string& news, const std::string& modes, const std::string& votes) {
  return R"({"news":)" + news + R"(,"modes":)" + modes + R"(,"votes":)" + votes + "}";
}

class SiteFeedTest : public ::testing::Test {
 protected:
  // Registers all three answers with status 200. A test that needs one path to behave differently
  // registers that path again afterwards, so the order of the two calls matters.
  void serve(const std::string& news, const std::string& status, const std::string& votes) {
    server.serve("/api/launcher/news", news, 200, "application/json");
    server.serve("/api/launcher/status", status, 200, "application/json");
    server.serve("/api/launcher/votes", votes, 200, "application/json");
  }
  std::string fetch(std::chrono::milliseconds limit = 10s) {
    SiteFeedOptions o;
    o.base_url = server.url();
    o.limit = limit;
    return site_feed_json(fetch_site_feed(o));
  }
  test::HttpServer server;
};

TEST_F(SiteFeedTest, ThreeDocumentsMergeIntoOneReply) {
  serve(kNews, kStatus, kVotes);
  EXPECT_EQ(fetch(), feed(kNewsJson, kModesJson, kVotesJson));
  // One request per document, with no retry. The order is not checked, because the three run at
  // the same time.
  ASSERT_EQ(server.requests().size(), 3u);
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("User-Agent").value_or(""), launcher_user_agent());
  }
  // The version is written out here, so this line has to change together with the launcher's
  // version.
  EXPECT_EQ(launcher_user_agent(),
            std::string("TavrinLauncher/0.3.0 (+") + settings::kSiteUrl + ")");
}

TEST_F(SiteFeedTest, EachPartStandsOnItsOwn) {
  // The status applies to the votes answer alone; news and status are answered with 200 in every
  // case.
  struct Case {
    std::string news, status, votes;
    int votes_status;
    std::string expected;
    const char* why;
  };
  // A mode may lack online or players, which then become null, but a value of the wrong type or a
  // negative or fractional count turns the whole list into null. News and votes are stricter: one
  // item without publishedAt or votedAt is enough to lose the part.
  const Case cases[] = {
      {kNews, kStatus, kVotes, 503, feed(kNewsJson, kModesJson, "null"), "votes answer 503"},
      {kNews, kStatus, kVotes, 404, feed(kNewsJson, kModesJson, "null"), "votes answer 404"},
      {R"({"other":[]})", R"({"servers":[{"id":"survie"}]})", kVotes, 200,
       feed("null", R"([{"id":"survie","online":null,"players":null}])", kVotesJson),
       "news without items; a mode without online and players"},
      {R"({"items":[]})", R"({"servers":[{"id":"a","players":-1}]})", R"({"votes":[]})", 200,
       feed("[]", "null", "[]"), "empty lists stay empty; one negative count spoils the modes"},
      {R"({"items":[{"title":"t","excerpt":"e","url":"https://x"}]})",
       R"({"servers":[{"id":"a","players":2.5}]})",
       R"({"x":1,"votes":[{"player":"A","votedAt":"t","extra":{"deep":[1]}}]})", 200,
       feed("null", "null", R"([{"player":"A","votedAt":"t"}])"),
       "a news item without publishedAt; a fractional count; unknown keys at both levels"},
      {R"({"items":[],"items":[]})", R"({"servers":[{"id":"a","online":"oui"}]})", kVotes + " \n\t",
       200, feed("null", "null", kVotesJson),
       "a repeated key; a wrong type; white space after the document"},
      {kNews + "x", R"({"servers":null})", R"({"votes":[{"player":"A"}]})", 200,
       feed("null", "null", "null"), "trailing characters; a null list; a vote without votedAt"},
      {"\xff", "", "pas du json", 200, feed("null", "null", "null"), "not JSON at all"},
  };
  for (const auto& c : cases) {
    serve(c.news, c.status, c.votes);
    // Replaces the votes answer that serve() has just registered with 200, so it must come second.
    server.serve("/api/launcher/votes", c.votes, c.votes_status, "application/json");
    EXPECT_EQ(fetch(), c.expected) << c.why;
  }
}

TEST_F(SiteFeedTest, NewsKeepsHttpsLinksInOrderAndBlanksOtherPictures) {
  // The image argument is a whole fragment with its key and trailing comma, so an empty string
  // leaves the key out altogether, as in d, f and h.
  auto item = [](const std::string& title, const std::string& url, const std::string& image) {
    return R"({"title":")" + title + R"(","excerpt":"e",)" + image + R"("url":")" + url +
           R"(","publishedAt":"p"})";
  };
  const std::string news =
      R"({"items":[)" + item("a", "https://s/a", R"("image":"https://i/a",)") + "," +
      item("b", "http://s/b", R"("image":"https://i/b",)") + "," +
      item("c", "https://s/c", R"("image":"http://i/c",)") + "," + item("d", "HTTPS://s/d", "") +
      "," + item("e", "https://s/e", R"("image":"//cdn/e",)") + "," + item("f", "https://s/f", "") +
      "," + item("g", "https://s/g", R"("image":null,)") + "," + item("h", " https://s/h", "") +
      "]}";
  serve(news, kStatus, kVotes);
  auto out = [](const std::string& title, const std::string& url, const std::string& image) {
    return R"({"title":")" + title + R"(","excerpt":"e","image":)" + image + R"(,"url":")" + url +
           R"(","publishedAt":"p"})";
  };
  const std::string expected =
      "[" + out("a", "https://s/a", R"("https://i/a")") + "," + out("c", "https://s/c", "null") +
      "," + out("e", "https://s/e", "null") + "," + out("f", "https://s/f", "null") + "," +
      out("g", "https://s/g", "null") + "]";
  EXPECT_EQ(fetch(), feed(expected, kModesJson, kVotesJson));
}

TEST_F(SiteFeedTest, BodiesAreBoundedInSize) {
  const std::size_t bound = SiteFeedOptions{}.max_body;
  // Pads an ignored key until the document has exactly the given size. The 4 is the length of the
  // closing "}]} characters; a size smaller than the fixed text would wrap around in the unsigned
  // subtraction.
  auto votes_of_size = [](std::size_t size) {
    std::string doc = R"({"votes":[{"player":"A","votedAt":"t","pad":")";
    doc += std::string(size - doc.size() - 4, 'x') + "\"}]}";
    return doc;
  };
  ASSERT_EQ(votes_of_size(bound).size(), bound);
  serve(kNews, kStatus, votes_of_size(bound));
  EXPECT_EQ(fetch(), feed(kNewsJson, kModesJson, R"([{"player":"A","votedAt":"t"}])"));
  // One byte over the bound loses the part, even though the document is otherwise well formed.
  serve(kNews, kStatus, votes_of_size(bound + 1));
  EXPECT_EQ(fetch(), feed(kNewsJson, kModesJson, "null"));
  // Without a length announced, the transfer is cut at the bound all the same.
  server.serve_chunked("/api/launcher/news", std::string(8 * bound, ' '));
  // Votes are null here too, because the oversized document from the step before is still being
  // served.
  EXPECT_EQ(fetch(), feed("null", kModesJson, "null"));
}

TEST_F(SiteFeedTest, APartUnfinishedAtTheLimitIsNullWhileTheOthersAnswer) {
  // Two answer late but within the limit, one never does; all three are held open at once.
  serve(kNews, kStatus, kVotes);
  // Fetched one after the other, the two delays of 2 s would already use up the 4 s limit, so both
  // parts can only arrive if the requests overlap.
  server.serve_delayed("/api/launcher/news", kNews, 2s);
  server.serve_delayed("/api/launcher/status", kStatus, 60s);
  server.serve_delayed("/api/launcher/votes", kVotes, 2s);
  std::chrono::milliseconds limit = 4s;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch(limit), feed(kNewsJson, "null", kVotesJson));
  // The status answer never comes in time, so the call has to last until the limit rather than
  // return early with what it has.
  EXPECT_GE(std::chrono::steady_clock::now() - start, limit);
  EXPECT_EQ(server.max_open(), 3u) << "the three requests run at once";

  // A body that starts and then stops coming.
  serve(kNews, kStatus, kVotes);
  // The list has been opened but not closed when the limit passes, and the part received so far
  // must not count as an empty list.
  server.serve_stalled("/api/launcher/votes", R"({"votes":[)");
  limit = 1500ms;
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch(limit), feed(kNewsJson, kModesJson, "null"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, limit);
  server.release_stalled();
}

TEST_F(SiteFeedTest, TheProductionLimitIsTenSeconds) {
  serve(kNews, kStatus, kVotes);
  server.serve_delayed("/api/launcher/news", kNews, 60s);
  SiteFeedOptions o;
  // The limit is left at its default, which is what this test measures. The upper bound of 30 s
  // stays below the 60 s delay, so waiting for the late answer cannot pass.
  o.base_url = server.url();
  ASSERT_EQ(o.limit, SiteFeedOptions{}.limit);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(site_feed_json(fetch_site_feed(o)), feed("null", kModesJson, kVotesJson));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 10s);
  EXPECT_LT(took, 30s);
}

TEST_F(SiteFeedTest, TheBaseAddressIsUsedExactlyAsGiven) {
  serve(kNews, kStatus, kVotes);
  // The base ends in a slash and the path is appended as it is, which gives a double slash. The
  // single-slash paths are served as well, so only the check on the requested paths shows that
  // nothing was normalized.
  server.serve("//api/launcher/news", kNews);
  server.serve("//api/launcher/status", kStatus);
  server.serve("//api/launcher/votes", kVotes);
  SiteFeedOptions o;
  o.base_url = server.url("/");
  EXPECT_EQ(site_feed_json(fetch_site_feed(o)), feed(kNewsJson, kModesJson, kVotesJson));
  for (const auto& r : server.requests()) EXPECT_EQ(r.path.rfind("//api/launcher/", 0), 0u);

  // An empty base and a refused connection both give three nulls instead of an error.
  o.base_url = "";
  EXPECT_EQ(site_feed_json(fetch_site_feed(o)), feed("null", "null", "null"));
  o.base_url = "http://127.0.0.1:1";
  EXPECT_EQ(site_feed_json(fetch_site_feed(o)), feed("null", "null", "null"));
}

TEST(SiteBaseUrl, EnvironmentOrTheBuildSetting) {
  auto env = [](std::map<std::string, std::string> vars) -> EnvLookup {
    // The map is captured by value, so the returned lookup stays valid after env() has returned.
    return [vars](const char* n) -> std::optional<std::string> {
      auto it = vars.find(n);
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  EXPECT_EQ(site_base_url(env({})), settings::kSiteUrl);
  EXPECT_EQ(site_base_url(env({{"TAVRIN_SITE_URL", " http://x/ "}})), " http://x/ ");
  // A variable set to an empty string counts as set and is returned as it is; only an unset one,
  // or one that is not valid UTF-8 as in the next line, falls back to the build setting.
  EXPECT_EQ(site_base_url(env({{"TAVRIN_SITE_URL", ""}})), "");
  EXPECT_EQ(site_base_url(env({{"TAVRIN_SITE_URL", "http://\xff"}})), settings::kSiteUrl);
}

}  // namespace
}  // namespace tavrin
