/*
 * Runs the modrinth_project command against a fake Modrinth server: a test registers JSON answers
 * by path, calls the command with JSON arguments, then checks the reply and the recorded requests.
 * The project comes from /v2/project/<text> and its author from a second request to /v2/search, so
 * an expected author needs both answers served. Answers are spliced together as raw text, which
 * lets a case hold a null or a wrongly typed field. Expected HTML is computed with
 * render_description, so the tests pin which text gets rendered, not its markup.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/modrinth_fixture.h"
#include "game/mods/render_description.h"

namespace tavrin {
namespace {

using ProjectPage = test::ModrinthCommands;

// `more` is pasted just before the closing brace, so it must be empty or start with a comma.
// Without it the document is the smallest one these tests see accepted.
std::string project_doc(const std::string& id, const std::string& slug,
                        const std::string& more = "") {
  return R"({"id":")" + id + R"(","slug":")" + slug +
         R"(","title":"Titre","description":"Court","downloads":12,"updated":"2024-05-01T10:00:00Z","team":"t")" +
         more + "}";
}

// The hit carries project_id "P" whatever project is asked for. The gallery test gets "Autrice"
// for project AbC123 this way, so the command does not compare the hit's id.
std::string author_page(const std::string& author) {
  return R"({"hits":[{"project_id":"P","slug":"s","title":"T","description":"D","author":")" +
         author + R"(","downloads":1}],"total_hits":1})";
}

TEST_F(ProjectPage, RepliesTheProjectWithItsGalleryInDisplayOrder) {
  // Served as u1, u2, u3, u4, the gallery comes back as u3, u2, u1, u4. Featured images go first,
  // by ascending ordering (-1 before 5); then u1 with false and 0, then u4, which has neither
  // field and keeps its place behind u1.
  fake.server().serve(
      "/v2/project/mon-mod",
      project_doc("AbC123", "mon-mod",
                  R"(,"body":"**Gras**","icon_url":"https://cdn/i.png","author":"ignored",)"
                  R"("license":{"id":"MIT","name":"MIT License","url":null},)"
                  R"("source_url":"https://src","issues_url":null,"discord_url":"https://d",)"
                  R"("gallery":[)"
                  R"({"url":"u1","featured":false,"ordering":0,"created":"x"},)"
                  R"({"url":"u2","raw_url":"r2","title":"deux","featured":true,"ordering":5},)"
                  R"({"url":"u3","raw_url":null,"featured":true,"ordering":-1},)"
                  R"({"url":"u4"}])"));
  fake.server().serve("/v2/search", author_page("Autrice"));
  auto a = call("modrinth_project", R"({"project":"mon-mod"})");
  ASSERT_TRUE(a.ok) << a.json;
  // Dumping through a JSON value adds the quotes and escapes, so the HTML can be pasted into the
  // expected text as it is.
  const std::string html = nlohmann::json(render_description("**Gras**")).dump();
  // Compared as text, so the order of the keys counts too. Absent links and titles must appear as
  // null, and the license loses its url.
  EXPECT_EQ(
      a.json,
      R"({"id":"AbC123","slug":"mon-mod","title":"Titre","description":"Court","descriptionHtml":)" +
          html +
          R"(,"iconUrl":"https://cdn/i.png","author":"Autrice","downloads":12,)"
          R"("license":{"id":"MIT","name":"MIT License"},"updated":"2024-05-01T10:00:00Z",)"
          R"("sourceUrl":"https://src","issuesUrl":null,"wikiUrl":null,"discordUrl":"https://d",)"
          R"("gallery":[{"url":"u3","rawUrl":null,"title":null},{"url":"u2","rawUrl":"r2","title":"deux"},)"
          R"({"url":"u1","rawUrl":null,"title":null},{"url":"u4","rawUrl":null,"title":null}]})");

  // The author is looked up by the id of the answer, not by the text asked for.
  auto lookups = fake.requests_to("/v2/search");
  ASSERT_EQ(lookups.size(), 1u);
  // Decoded, this is facets=[["project_id:AbC123"]]; the A after %3A already belongs to the id.
  EXPECT_EQ(lookups[0].query, "facets=%5B%5B%22project_id%3AAbC123%22%5D%5D");
  EXPECT_EQ(fake.requests_to("/v2/project/mon-mod").at(0).method, "GET");
}

TEST_F(ProjectPage, DefaultsAndRefusedAnswers) {
  fake.server().serve("/v2/project/bare", project_doc("B", "bare"));
  fake.server().serve("/v2/search", R"({"hits":[],"total_hits":0})");
  auto bare = call("modrinth_project", R"({"project":"bare"})");
  ASSERT_TRUE(bare.ok) << bare.json;
  const auto v = nlohmann::json::parse(bare.json);
  // An absent body is rendered as an empty text rather than replied as null, unlike the fields
  // below.
  EXPECT_EQ(v["descriptionHtml"], render_description(""));
  EXPECT_TRUE(v["author"].is_null());
  EXPECT_TRUE(v["license"].is_null());
  EXPECT_TRUE(v["iconUrl"].is_null());
  EXPECT_EQ(v["gallery"], nlohmann::json::array());

  const std::string decoding = "Erreur réseau : error decoding response body";
  // Absent and null differ here: a project without gallery or body was accepted above, yet an
  // explicit null for either refuses the whole answer. So do a license without a name, a
  // fractional ordering, a null featured and a negative download count. The last document lacks
  // both updated and team.
  const std::string refused[] = {
      project_doc("B", "bare", R"(,"gallery":null)"),
      project_doc("B", "bare", R"(,"body":null)"),
      project_doc("B", "bare", R"(,"license":{"id":"MIT"})"),
      project_doc("B", "bare", R"(,"gallery":[{"url":"u","ordering":1.5}])"),
      project_doc("B", "bare", R"(,"gallery":[{"url":"u","featured":null}])"),
      project_doc("B", "bare", R"(,"downloads":-3)"),
      R"({"id":"B","slug":"bare","title":"T","description":"D","downloads":1})",
  };
  for (const auto& doc : refused) {
    fake.server().serve("/v2/project/bare", doc);
    auto a = call("modrinth_project", R"({"project":"bare"})");
    EXPECT_EQ(a.text(), decoding) << doc;
  }
  auto missing = call("modrinth_project", R"({"project":"absent"})");
  EXPECT_EQ(missing.text(), "Erreur réseau : HTTP status client error (404 Not Found) for url (" +
                                fake.api() + "/project/absent)");
}

TEST_F(ProjectPage, RefusesProjectTextsBeforeAnyRequest) {
  const std::string sixty_four(64, 'a');
  // The limit is 64 characters: 65 are refused here and 64 accepted below. A dot is refused at the
  // start but allowed inside or at the end, and the separators, the escape and the accented letter
  // are refused as well.
  const std::string refused[] = {"",    sixty_four + "a", ".hidden", "a/b",
                                 "a b", "caf\u00e9",      "a?b",     "a%2Fb"};
  for (const auto& p : refused) {
    auto a = call("modrinth_project", nlohmann::json({{"project", p}}).dump());
    EXPECT_EQ(a.text(), "Données de version invalides : projet Modrinth « " + p + " ».") << p;
  }
  EXPECT_EQ(call("modrinth_project", R"({"project":""})").text(),
            "Données de version invalides : projet Modrinth «  ».");
  // Must stay ahead of the accepted texts below, which do send requests.
  EXPECT_TRUE(fake.server().requests().empty());

  for (const std::string& ok :
       {sixty_four, std::string("a.b"), std::string("ab."), std::string("A_b-9")}) {
    fake.server().serve("/v2/project/" + ok, project_doc("I", ok));
    EXPECT_TRUE(call("modrinth_project", nlohmann::json({{"project", ok}}).dump()).ok) << ok;
  }
}

TEST_F(ProjectPage, TheAuthorLookupFailsSilently) {
  fake.server().serve("/v2/project/p", project_doc("P", "p", R"(,"author":"from-project")"));
  // Three ways to fail: an error status although the body is well formed, a body that is not JSON,
  // and a hit without an author. The project's own "author" field must not step in for any of
  // them.
  const std::pair<int, std::string> answers[] = {
      {500, author_page("x")},
      {200, "<html>"},
      {200, R"({"hits":[{"project_id":"P"}],"total_hits":1})"},
  };
  for (const auto& [status, body] : answers) {
    fake.server().serve("/v2/search", body, status);
    auto a = call("modrinth_project", R"({"project":"p"})");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_TRUE(nlohmann::json::parse(a.json)["author"].is_null()) << status << body;
  }
}

TEST_F(ProjectPage, TheCatalogueDescriptionWinsBySlug) {
  fake.server().serve("/v2/search", author_page("A"));
  const std::string modrinth_body = R"(,"body":"Texte *Modrinth*")";
  const std::string from_modrinth = render_description("Texte *Modrinth*");
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a lambda that returns a string.
  auto html_of = [&](const std::string& project) {
    auto a = call("modrinth_project", nlohmann::json({{"project", project}}).dump());
    EXPECT_TRUE(a.ok) << a.json;
    return nlohmann::json::parse(a.json)["descriptionHtml"].get<std::string>();
  };
  // sample_manifest: "sodium" has a body, "fabric-api" has none.
  fake.server().serve("/v2/project/sodium", project_doc("AANz", "sodium", modrinth_body));
  // The answer's slug, "other", differs from the text asked for, "AANz", so a match on the
  // requested text would show up as well.
  fake.server().serve("/v2/project/AANz", project_doc("sodium-id", "other", modrinth_body));
  fake.server().serve("/v2/project/fabric-api", project_doc("P7", "fabric-api", modrinth_body));
  EXPECT_EQ(html_of("sodium"), render_description("# Sodium\nLong texte"));
  EXPECT_EQ(html_of("AANz"), from_modrinth);  // only the id would match: no
  EXPECT_EQ(html_of("fabric-api"), from_modrinth);

  // The first match decides, even without a body.
  const std::string twice = R"({"schema":1,"serial":43,"minLauncherVersion":"0.3.0",
    "minecraft":{"version":"1.21.1"},"fabric":{"loader":"0.16.5"},"server":{"host":"h"},
    "modes":[],"mods":[
      {"id":"twice","name":"A","default":false,"hidden":false,"available":true},
      {"id":"twice","name":"B","body":"Autre","default":false,"hidden":false,"available":true}]})";
  manifest.write(twice);
  fake.server().serve("/v2/project/twice", project_doc("T", "twice", modrinth_body));
  EXPECT_EQ(html_of("twice"), from_modrinth);

  // Without a configuration (none fresh, none cached) the page still arrives, with Modrinth's
  // description.
  manifest.write("not a configuration");
  std::filesystem::remove_all(home.data_root() / "manifest");
  EXPECT_EQ(html_of("sodium"), from_modrinth);
}

}  // namespace
}  // namespace tavrin
