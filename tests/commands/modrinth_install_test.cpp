/*
 * Runs install_modrinth_mod against the fake API and judges it by three things: the JSON list of
 * written files, the contents of the mods folder, and the requests the server recorded. Versions
 * are published before the call, and their order counts, since the choice of a version depends on
 * which is listed first. The request log grows over a whole test, so tests with several calls note
 * its length beforehand and count from there. Later tests cover concurrent installs and the limits
 * on dependency lookups.
 */
#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "commands/modrinth_fixture.h"
#include "game/modrinth/install.h"

namespace tavrin {
namespace {
namespace fs = std::filesystem;

// The percent-encoded form of loaders=["fabric"]&game_versions=["1.21.1"], the version coming from
// the fixture's signed configuration.
const std::string kFilters = "loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.1%22%5D";

class Install : public test::ModrinthCommands {
 protected:
  // Version `id` of `project` with the one file <project>-<id>.jar.
  test::FakeVersion version(const std::string& id, const std::string& project,
                            std::vector<test::FakeDependency> deps = {},
                            const std::string& type = "release") {
    // The contents are built from project and id, so the bytes on disk tell which version was
    // written: m2 of Mixed is Mixed-m2.jar with "bytes of Mixed m2".
    return {.id = id,
            .project_id = project,
            .number = id,
            .type = type,
            .files = {{project + "-" + id + ".jar", "bytes of " + project + " " + id}},
            .dependencies = std::move(deps)};
  }
  // Names a project and no version. The kind is left at the default of FakeDependency, which the
  // tests count on being a required one.
  static test::FakeDependency needs(const std::string& project) { return {project, {}}; }
  test::Answer install(const std::string& project) {
    return call("install_modrinth_mod", nlohmann::json({{"project", project}}).dump());
  }
  // Counts requests and not files, so a second download over the same name would still be noticed.
  std::size_t downloads(const std::string& version_id, const std::string& name) const {
    return fake.requests_to("/files/" + version_id + "/" + name).size();
  }
};

TEST_F(Install, APresentProjectCostsOneLookupAndOneQuery) {
  fake.publish(version("a2", "A"));
  fake.publish(version("a1", "A"));
  fake.alias("mod-a", "A");
  // The folder holds an older version of A and a jar the platform does not know.
  test::write_file(mods() / "old-a.jar", "bytes of A a1");
  // The upper-case extension checks that the jar is still taken into the digest lookup.
  test::write_file(mods() / "mine.JAR", "my own build");
  for (const char* asked : {"A", "mod-a"}) {
    const std::size_t before = fake.server().requests().size();
    auto a = install(asked);
    ASSERT_TRUE(a.ok) << a.json;
    // Nothing is written although a2 is listed before the a1 on disk: a project that is present in
    // an older version is left as it is.
    EXPECT_EQ(a.json, "[]");
    const auto lines = fake.request_lines();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before], "POST /v2/version_files");
    // The query carries the text as asked. For "mod-a" the link to the A already on disk has to
    // come from what the API answers.
    EXPECT_EQ(lines[before + 1], "GET /v2/project/" + std::string(asked) + "/version?" + kFilters);
  }
  const auto lookup = fake.requests_to("/v2/version_files").at(0);
  // The digests follow the file names, mine.JAR before old-a.jar, although old-a.jar was written
  // first.
  EXPECT_EQ(lookup.body, R"({"hashes":[")" + test::FakeModrinth::digest("my own build") + R"(",")" +
                             test::FakeModrinth::digest("bytes of A a1") +
                             R"("],"algorithm":"sha512"})");
}

TEST_F(Install, ChoosesTheFirstReleaseElseTheFirstVersion) {
  fake.publish(version("b3", "Betas", {}, "beta"));
  fake.publish(version("b2", "Betas", {}, "alpha"));
  fake.publish(version("m3", "Mixed", {}, "beta"));
  fake.publish(version("m2", "Mixed", {}, "release"));
  fake.publish(version("m1", "Mixed", {}, "release"));
  // Not for this game version, though listed first for another.
  auto other = version("x9", "Mixed");
  other.game_versions = {"1.20.1"};
  fake.publish(other);
  // With no release among them, the first version listed wins, even as a beta.
  EXPECT_EQ(install("Betas").json, R"(["Betas-b3.jar"])");
  // m3 is listed first but is a beta; m2 is the first release and is taken before m1.
  EXPECT_EQ(install("Mixed").json, R"(["Mixed-m2.jar"])");
  EXPECT_EQ(test::read_file(mods() / "Mixed-m2.jar"), "bytes of Mixed m2");

  auto none = install("Unknown");
  // An unknown project is an HTTP failure, and the reply shows the full address that was asked.
  EXPECT_EQ(none.text(), "Erreur réseau : HTTP status client error (404 Not Found) for url (" +
                             fake.api() + "/project/Unknown/version?" + kFilters + ")");
  // A project that exists but has no version for the loader gives a different text from the 404
  // above.
  auto nothing_fits = version("f1", "Forge");
  nothing_fits.loaders = {"forge"};
  fake.publish(nothing_fits);
  EXPECT_EQ(install("Forge").text(), "Ce mod n'existe pas encore pour la version du serveur.");
}

TEST_F(Install, RequiredProjectsComeDepthFirst) {
  // Two plain requirements, then three kinds that must not be followed, and last an entry naming
  // neither project nor version, which has to be passed over.
  fake.publish(version("a1", "A",
                       {needs("B"),
                        needs("C"),
                        {"E", {}, "optional"},
                        {"F", {}, "incompatible"},
                        {"G", {}, "embedded"},
                        {}}));
  fake.publish(version("b1", "B"));
  fake.publish(version("c1", "C", {needs("D")}));
  fake.publish(version("d1", "D"));
  for (const char* p : {"E", "F", "G"}) fake.publish(version(std::string(p) + "1", p));
  // The folder must not exist yet, so that the call has to create it as well.
  ASSERT_FALSE(fs::exists(mods()));
  auto a = install("A");
  ASSERT_TRUE(a.ok) << a.json;
  // Requirements are taken as from a stack: after A the last one named, C, comes first, then C's
  // own D, and B at the end.
  EXPECT_EQ(a.json, R"(["A-a1.jar","C-c1.jar","D-d1.jar","B-b1.jar"])");
  // An empty folder sends no digest lookup.
  EXPECT_TRUE(fake.requests_to("/v2/version_files").empty());
  for (const char* p : {"E", "F", "G"})
    EXPECT_FALSE(fs::exists(mods() / (std::string(p) + "-" + p + "1.jar")));
}

TEST_F(Install, CyclesAndRepeatsDownloadEachProjectOnce) {
  fake.publish(version("a1", "A", {needs("B"), needs("C")}));
  fake.publish(version("b1", "B", {needs("A"), needs("C")}));
  fake.publish(version("c1", "C", {needs("B")}));
  auto a = install("A");
  ASSERT_TRUE(a.ok) << a.json;
  // A leaves B and C waiting and C is taken first. Its need for B adds nothing, as B is already
  // waiting; B then names A and C, both installed.
  EXPECT_EQ(a.json, R"(["A-a1.jar","C-c1.jar","B-b1.jar"])");
  EXPECT_EQ(downloads("a1", "A-a1.jar"), 1u);
  EXPECT_EQ(downloads("b1", "B-b1.jar"), 1u);
  EXPECT_EQ(downloads("c1", "C-c1.jar"), 1u);
}

TEST_F(Install, ADependencyByVersionIdInstallsItsProjectsBestVersion) {
  // The dependency gives a version id and no project, so the project has to be looked up from that
  // version first.
  fake.publish(version("a1", "A", {{std::nullopt, "b-old"}}));
  fake.publish(version("b-new", "B"));
  fake.publish(version("b-old", "B"));
  auto a = install("A");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, R"(["A-a1.jar","B-b-new.jar"])");
  EXPECT_EQ(fake.requests_to("/v2/version/b-old").size(), 1u);
  // b-old served just to find project B; the version installed is the one B's own list puts first.
  EXPECT_EQ(downloads("b-old", "B-b-old.jar"), 0u);
}

TEST_F(Install, AFailureKeepsWhatWasWritten) {
  fake.publish(version("a1", "A", {needs("Missing")}));
  auto missing_dep = version("m1", "Missing");
  // The project is known but has nothing for 1.21.1, so the failure comes after A has been
  // written.
  missing_dep.game_versions = {"1.19"};
  fake.publish(missing_dep);
  auto a = install("A");
  EXPECT_EQ(a.text(), "Ce mod n'existe pas encore pour la version du serveur.");
  // Nothing is rolled back: A stays on disk although its requirement could not be met.
  EXPECT_EQ(test::read_file(mods() / "A-a1.jar"), "bytes of A a1");

  // A failing digest lookup ends the call before any download.
  fake.publish(version("z1", "Z"));
  // A-a1.jar is still in the folder from the first call. That is what makes the next one send a
  // digest lookup and so meet the 502.
  fake.server().serve("/v2/version_files", "down", 502);
  auto z = install("Z");
  // rfind with position 0 tests for a prefix; the rest of the message is left unchecked.
  EXPECT_EQ(z.text().rfind("Erreur réseau : HTTP status server error (502 Bad Gateway)", 0), 0u)
      << z.text();
  EXPECT_EQ(downloads("z1", "Z-z1.jar"), 0u);
  EXPECT_TRUE(fake.requests_to("/v2/project/Z/version").empty());
}

TEST_F(Install, AProjectTextStaysOnePathSegment) {
  auto a = install("a/b?c=d#e");
  EXPECT_FALSE(a.ok);
  const auto lines = fake.request_lines();
  ASSERT_EQ(lines.size(), 1u);
  // Slash, question mark, equals sign and hash are all encoded. Left bare, they would add a path
  // segment, start a query or cut the address short.
  EXPECT_EQ(lines[0], "GET /v2/project/a%2Fb%3Fc%3Dd%23e/version?" + kFilters);
}

TEST_F(Install, FileNamesFromTheApiStayInsideTheFolder) {
  // A climb to the parent folder, a subfolder, a hidden file and a control character.
  for (const char* name : {"../outside.jar", "sub/inner.jar", ".hidden.jar", "tab\t.jar"}) {
    // The number of requests grows with each install, so every round gets an id not used before.
    const std::string id = "v" + std::to_string(fake.server().requests().size());
    fake.publish({.id = id, .project_id = id, .files = {{name, "x"}}});
    auto a = install(id);
    EXPECT_EQ(a.text(), "« " + std::string(name) + " » n'est pas un mod Minecraft (.jar).");
  }
  EXPECT_FALSE(fs::exists(home.data_root() / "outside.jar"));
  EXPECT_FALSE(fs::exists(mods() / "sub"));
  // Also proves that the folder exists, since is_empty throws for a missing path.
  EXPECT_TRUE(fs::is_empty(mods()));
  // The name is refused before its bytes are asked for, so no download request appears.
  for (const auto& r : fake.server().requests()) EXPECT_NE(r.path.rfind("/files/", 0), 0u);
}

TEST_F(Install, TwoInstallsOfOneFileWriteItOnce) {
  const std::string bytes(256 * 1024, 'j');
  fake.publish({.id = "a1", .project_id = "A", .files = {{"A-a1.jar", bytes}}});
  // The first download is held until the second installation has asked for its version, so
  // that both reach the same file while it is being written.
  fake.server().on("*", "/files/a1/A-a1.jar", [&](const httplib::Request&, httplib::Response& res) {
    // Request 1 is the first install's version query, 2 its download and 3 the second install's
    // query. The handler answers once the third has been seen.
    EXPECT_TRUE(fake.server().wait_for_requests(3, std::chrono::seconds(30)));
    res.set_content(bytes, "application/java-archive");
  });
  // Straight through the harness: standard error is captured by one caller at a time.
  auto run = [&] { return harness.call("install_modrinth_mod", R"({"project":"A"})"); };
  auto first = std::async(std::launch::async, run);
  // Two requests mean the first download is under way, so it is the second install that finds the
  // file being written.
  ASSERT_TRUE(fake.server().wait_for_requests(2, std::chrono::seconds(30)));
  auto second = std::async(std::launch::async, run);
  const auto a = first.get();
  const auto b = second.get();
  EXPECT_EQ(a.json, R"(["A-a1.jar"])");
  // The second call reports the file too, although the single download below belongs to the first.
  EXPECT_EQ(b.json, R"(["A-a1.jar"])");
  EXPECT_EQ(test::read_file(mods() / "A-a1.jar"), bytes);
  // The temporary name must be gone once both calls have ended.
  EXPECT_FALSE(fs::exists(mods() / "A-a1.jar.part"));
  EXPECT_EQ(downloads("a1", "A-a1.jar"), 1u);
}

TEST_F(Install, AnEndlessChainOfRequirementsIsCut) {
  // Each project requires a new one, as a hostile or broken API could answer forever.
  const std::size_t chain = modrinth::kMaxInstallLookups + 20;
  // Each project Pi requires Pi+1. The last one names a project that was not published, but the
  // bound is reached 20 projects earlier.
  for (std::size_t i = 0; i < chain; ++i)
    fake.publish(version("v" + std::to_string(i), "P" + std::to_string(i),
                         {needs("P" + std::to_string(i + 1))}));
  auto a = install("P0");
  EXPECT_EQ(a.text(),
            "Ce mod demande trop de dépendances (plus de 300 projets) : installation arrêtée.");
  std::size_t queries = 0;
  for (const auto& r : fake.server().requests())
    if (r.path.rfind("/v2/project/", 0) == 0) ++queries;
  // An exact match: the whole allowance is used, and the project after it is refused without a
  // request.
  EXPECT_EQ(queries, modrinth::kMaxInstallLookups);

  // Version lookups count too: one version listing a flood of distinct version ids.
  std::vector<test::FakeDependency> flood;
  // These ids belong to the versions published for the chain above, so each lookup could be
  // answered.
  for (std::size_t i = 0; i < chain; ++i) flood.push_back({std::nullopt, "v" + std::to_string(i)});
  fake.publish(version("w1", "W", flood));
  const std::size_t before = fake.server().requests().size();
  EXPECT_EQ(install("W").text(), a.text());
  std::size_t lookups = 0;
  const auto all = fake.server().requests();
  for (std::size_t i = before; i < all.size(); ++i)
    if (all[i].path.rfind("/v2/version/", 0) == 0) ++lookups;
  // One less than the bound, because the version query for W itself has already used one.
  EXPECT_EQ(lookups, modrinth::kMaxInstallLookups - 1);
}

TEST_F(Install, ARequirementQueuedOrInstalledCostsNoFurtherLookup) {
  fake.publish(version("b1", "B"));
  struct Case {
    std::string name;
    std::vector<test::FakeDependency> deps;
  };
  // One requirement named 5,000 times, by project and by version; and B twice, then A itself.
  const Case cases[] = {
      {"by-project", std::vector<test::FakeDependency>(5000, needs("B"))},
      {"by-version", std::vector<test::FakeDependency>(5000, {std::nullopt, "b1"})},
      {"mixed", {needs("B"), {std::nullopt, "b1"}, needs("B"), needs("mixed")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the B left by the previous case would count as present and be missing from the
    // reply.
    fs::remove_all(mods());
    fake.publish(version(c.name + "1", c.name, c.deps));
    const std::size_t before = fake.server().requests().size();
    auto a = install(c.name);
    ASSERT_TRUE(a.ok) << a.text();
    // For "mixed" this is ["mixed-mixed1.jar","B-b1.jar"]: B once, and no second copy of the
    // project that requires itself.
    EXPECT_EQ(a.json, "[\"" + c.name + "-" + c.name + "1.jar\",\"B-b1.jar\"]");
    std::size_t queries = 0, lookups = 0;
    const auto all = fake.server().requests();
    for (std::size_t i = before; i < all.size(); ++i) {
      // The comparison gives a bool, which adds 1 for a matching path and 0 otherwise.
      queries += all[i].path.rfind("/v2/project/", 0) == 0;
      lookups += all[i].path.rfind("/v2/version/", 0) == 0;
    }
    // One query for the requested project and one for B, however often B is named.
    EXPECT_EQ(queries, 2u);
    // Naming B by project needs no version lookup; naming it by version needs at most one, even
    // when repeated 5,000 times.
    EXPECT_LE(lookups, 1u);
  }
}

TEST_F(Install, MoreRequirementsThanTheBoundStopBeforeTheirLookups) {
  const std::string kText =
      "Ce mod demande trop de dépendances (plus de 300 projets) : installation arrêtée.";
  std::vector<test::FakeDependency> distinct;
  // The loop includes the bound itself, so A has one requirement more than the number of lookups
  // allowed.
  for (std::size_t i = 0; i <= modrinth::kMaxInstallLookups; ++i) {
    const std::string p = "P" + std::to_string(i);
    fake.publish(version(p + "v", p));
    distinct.push_back(needs(p));
  }
  fake.publish(version("a1", "A", distinct));
  std::vector<test::FakeDependency> flood;
  // These projects are not published. Looking one up would fail with another text, so the expected
  // text shows that the count was checked first.
  for (int i = 0; i < 100000; ++i) flood.push_back(needs("F" + std::to_string(i)));
  fake.publish(version("f1", "Flood", flood));
  // The dependencies read from one version are bounded too, whatever they name.
  fake.publish(version(
      "r1", "Repeats",
      std::vector<test::FakeDependency>(modrinth::kMaxVersionDependencies + 1, needs("P0"))));

  for (const char* project : {"A", "Flood", "Repeats"}) {
    SCOPED_TRACE(project);
    // Clears the jar written for the previous project, so each round starts with no mods present.
    fs::remove_all(mods());
    const std::size_t before = fake.server().requests().size();
    auto a = install(project);
    EXPECT_EQ(a.text(), kText);
    std::size_t queries = 0;
    const auto all = fake.server().requests();
    for (std::size_t i = before; i < all.size(); ++i)
      queries += all[i].path.rfind("/v2/project/", 0) == 0;
    // The one query is for the requested project; the call stops before asking for a single
    // requirement.
    EXPECT_EQ(queries, 1u);
  }
  // The requested project was written before its requirements were read.
  EXPECT_TRUE(fs::exists(mods() / "Repeats-r1.jar"));
}

}  // namespace
}  // namespace tavrin
