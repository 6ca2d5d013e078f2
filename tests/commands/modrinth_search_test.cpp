/*
 * Checks what search_modrinth sends to the fake Modrinth server and how it turns the answer into a
 * reply or an error text. Arguments go in as raw JSON, and the query string the server recorded is
 * compared character by character, encoding included. Recorded requests pile up during a test, so
 * the loops look at the last one. Bad arguments are reported first, then an unreadable
 * configuration, and in both cases before a search is sent.
 */
#include <gtest/gtest.h>

#include "commands/modrinth_fixture.h"
#include "fixtures/french_locale.h"

namespace tavrin {
namespace {

using Search = test::ModrinthCommands;

// Decoded:
// [["project_type:mod"],["categories:fabric"],["versions:1.21.1"],["client_side:required","client_side:optional"],["server_side:optional","server_side:unsupported"]].
// Modrinth requires every inner list to match and accepts any one entry within a list. The escape
// %3A is split across two of the literals.
const std::string kFacets =
    "%5B%5B%22project_type%3Amod%22%5D%2C%5B%22categories%3Afabric%22%5D%2C%5B%22versions%"
    "3A1.21.1%22%5D%2C%5B%22client_side%3Arequired%22%2C%22client_side%3Aoptional%22%5D%2C%"
    "5B%22server_side%3Aoptional%22%2C%22server_side%3Aunsupported%22%5D%5D";

// `extra` lands between two fields, so it must be empty or end with a comma. An empty one gives a
// hit without an author, which the failure test relies on.
std::string hit(const std::string& id, const std::string& extra) {
  return R"({"project_id":")" + id + R"(","slug":"s-)" + id +
         R"(","title":"T","description":"D",)" + extra + R"("downloads":7})";
}

TEST_F(Search, SendsTheTrimmedQueryFacetsAndIndex) {
  fake.server().serve("/v2/search", R"({"hits":[],"total_hits":0,"limit":20})");
  struct Case {
    std::string args;
    std::string query;
  };
  const Case cases[] = {
      {R"({"query":"  word  ","offset":0})",
       "query=word&facets=" + kFacets + "&index=relevance&limit=20&offset=0"},
      {R"({"query":" \t\u3000\u00a0","offset":20})",
       "query=&facets=" + kFacets + "&index=downloads&limit=20&offset=20"},
      {R"({"query":"a &=/[\"b*-._~","offset":3})",
       "query=a+%26%3D%2F%5B%22b*-._%7E&facets=" + kFacets + "&index=relevance&limit=20&offset=3"},
      {R"({"query":"\u00a0sodium extra\u2003","offset":4294967295})",
       "query=sodium+extra&facets=" + kFacets + "&index=relevance&limit=20&offset=4294967295"},
  };
  for (const auto& c : cases) {
    auto a = call("search_modrinth", c.args);
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, R"({"hits":[],"totalHits":0})");
    auto sent = fake.requests_to("/v2/search");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method, "GET");
    EXPECT_EQ(sent.back().query, c.query) << c.args;
    EXPECT_TRUE(sent.back().body.empty());
  }
}

TEST_F(Search, RepliesTheHitsInOrder) {
  // Hit a has a null icon and hit c has none; both must reply iconUrl null. The unknown fields
  // color and offset are ignored.
  fake.server().serve("/v2/search",
                      R"({"hits":[)" + hit("b", R"("author":"Ann","icon_url":"https://i/b.png",)") +
                          "," + hit("a", R"("author":"Bob","icon_url":null,"color":3,)") + "," +
                          hit("c", R"("author":"Cy",)") + R"(],"total_hits":41,"offset":0})");
  auto a = call("search_modrinth", R"({"query":"x","offset":0})");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(
      a.json,
      R"({"hits":[)"
      R"({"projectId":"b","slug":"s-b","title":"T","description":"D","author":"Ann","iconUrl":"https://i/b.png","downloads":7},)"
      R"({"projectId":"a","slug":"s-a","title":"T","description":"D","author":"Bob","iconUrl":null,"downloads":7},)"
      R"({"projectId":"c","slug":"s-c","title":"T","description":"D","author":"Cy","iconUrl":null,"downloads":7})"
      R"(],"totalHits":41})");
}

TEST_F(Search, FailuresAreNetworkTextsNeverAnEmptyResult) {
  const std::string decoding = "Erreur réseau : error decoding response body";
  struct Case {
    int status;
    std::string body;
    std::string text;  // empty: the status text with the URL
  };
  // One bad hit spoils the whole answer: in the second case the first hit is valid, but the other
  // has its downloads as a string. The 404 and 503 bodies are well formed, so the status alone
  // must cause the failure.
  const Case cases[] = {
      {200, R"({"hits":[)" + hit("a", "") + R"(],"total_hits":1})", decoding},
      {200,
       R"({"hits":[)" + hit("a", R"("author":"A",)") + "," +
           R"({"project_id":"b","slug":"b","title":"T","description":"D","author":"B","downloads":"7"}],"total_hits":2})",
       decoding},
      {200, R"({"hits":[]})", decoding},
      {200, R"({"hits":[],"total_hits":-1})", decoding},
      {404, R"({"hits":[],"total_hits":0})", "HTTP status client error (404 Not Found)"},
      {503, R"({"hits":[],"total_hits":0})", "HTTP status server error (503 Service Unavailable)"},
  };
  for (const auto& c : cases) {
    fake.server().serve("/v2/search", c.body, c.status, "application/json");
    auto a = call("search_modrinth", R"({"query":"x","offset":0})");
    ASSERT_FALSE(a.ok) << a.json;
    if (c.status == 200) {
      EXPECT_EQ(a.text(), c.text);
    } else {
      // The error text quotes the full URL, query included, so the expected one is rebuilt from
      // the request the server recorded.
      const std::string url = fake.api() + "/search?" + fake.requests_to("/v2/search").back().query;
      EXPECT_EQ(a.text(), "Erreur réseau : " + c.text + " for url (" + url + ")");
    }
  }
}

TEST_F(Search, NumbersAndTrimmingIgnoreTheFrenchLocales) {
  // The total is above 4294967295, so it also shows that the count is not cut to 32 bits.
  fake.server().serve("/v2/search", R"({"hits":[)" +
                                        hit("\u00e9t\u00e9", R"("author":"\u00c9lise",)") +
                                        R"(],"total_hits":12345678901})");
  for (const char* name : test::kFrenchLocales) {
    test::FrenchLocale french(name);
    // If the locale could not be set, the checks below would pass without proving anything, so the
    // test stops here.
    ASSERT_TRUE(french.active()) << french.error();
    auto a = call("search_modrinth",
                  R"({"query":"\u00a0\u00e9t\u00e9 \u00e0 1,5 ","offset":4294967295})");
    ASSERT_TRUE(a.ok) << name << ": " << a.json;
    EXPECT_EQ(a.json, R"({"hits":[{"projectId":"été","slug":"s-été","title":"T","description":"D",)"
                      R"("author":"Élise","iconUrl":null,"downloads":7}],"totalHits":12345678901})")
        << name;
    // The comma typed in 1,5 is sent as %2C and é as its UTF-8 bytes C3 A9, while offset and limit
    // stay free of grouping separators.
    EXPECT_EQ(fake.requests_to("/v2/search").back().query,
              "query=%C3%A9t%C3%A9+%C3%A0+1%2C5&facets=" + kFacets +
                  "&index=relevance&limit=20&offset=4294967295")
        << name;
  }
}

TEST_F(Search, TheConfigurationIsReadFirst) {
  fake.server().serve("/v2/search", R"({"hits":[],"total_hits":0})");
  manifest.write("{}");
  auto a = call("search_modrinth", R"({"query":"x","offset":0})");
  ASSERT_FALSE(a.ok);
  // rfind with position 0 can match at the start alone, so this tests for a prefix; the rest of
  // the message is left open.
  EXPECT_EQ(a.text().rfind("Fichier de version illisible : ", 0), 0u) << a.text();
  EXPECT_TRUE(fake.server().requests().empty());

  // The configuration is still the unreadable "{}" here, so these texts also show that arguments
  // are checked before it is read. An offset is required and must fit 0 to 4294967295; the last
  // case is one above.
  for (const char* bad : {R"({"query":"x"})", R"({"query":1,"offset":0})",
                          R"({"query":"x","offset":-1})", R"({"query":"x","offset":4294967296})"})
    EXPECT_EQ(call("search_modrinth", bad).text().rfind("invalid args `", 0), 0u) << bad;
}

}  // namespace
}  // namespace tavrin
