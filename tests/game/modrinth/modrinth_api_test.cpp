/*
 * Exercises the Modrinth client from its pure parts up to real HTTP exchanges. URL encoding, JSON
 * record parsing and file digests are tested first, with no server. The later tests share a
 * fixture that pairs the launcher's HTTP client with a local fake server, so they can compare what
 * was sent, what came back and what was left on disk. Expected messages are the full French texts
 * shown to the player, so rewording one in the program means changing it here as well.
 */
#include "game/modrinth/modrinth_api.h"
#include "game/download/target_registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/http_client.h"
#include "fixtures/fake_modrinth.h"
#include "fixtures/french_locale.h"
#include "fixtures/home_sandbox.h"
#include "support/crypto.h"

namespace tavrin::modrinth {
namespace {
namespace fs = std::filesystem;

// Kept apart from the tests so that one table runs both under the default locale and under each
// French one. An ASSERT that fails in here leaves only this function, and the calling test goes
// on.
void expect_encodings() {
  const std::string base = "https://api.example.test/v2";
  struct Case {
    QueryPairs pairs;
    std::string query;
  };
  // Query text follows the form encoding: a space becomes "+", letters, digits and "*-._" stay,
  // and other bytes become "%" with two uppercase hex digits. "é" is two bytes in UTF-8, hence
  // "%C3%A9". Pairs keep the order given, and an empty value still writes its "=".
  const Case cases[] = {
      {{{"query", " &=/[\""}}, "query=+%26%3D%2F%5B%22"},
      {{{"q", "azAZ09*-._"}}, "q=azAZ09*-._"},
      {{{"q", "é~!"}}, "q=%C3%A9%7E%21"},
      {{{"loaders", R"(["fabric"])"}, {"game_versions", R"(["1.21.1"])"}},
       "loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.1%22%5D"},
      {{{"query", ""}, {"limit", "20"}}, "query=&limit=20"},
      {{{"a b", "c"}}, "a+b=c"},
  };
  for (const auto& c : cases) {
    auto url = modrinth_url(base, "search", c.pairs);
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(*url, base + "/search?" + c.query);
  }

  // Path segments use another rule than query values: "~" stays as it is and a space becomes
  // "%20", since "+" in a path is a literal plus.
  EXPECT_EQ(path_segment("fabric-api_1.2~x"), "fabric-api_1.2~x");
  EXPECT_EQ(path_segment("a/b?c#d"), "a%2Fb%3Fc%23d");
  EXPECT_EQ(path_segment("mod é"), "mod%20%C3%A9");
  // An identifier holding "../" or "?" must stay one segment. With "/" written as "%2F" and "?" as
  // "%3F", it can neither climb to another path nor start the query early.
  EXPECT_EQ(*modrinth_url(base, "project/" + path_segment("../x?y") + "/version", {{"k", "v"}}),
            base + "/project/..%2Fx%3Fy/version?k=v");

  // The IPv6 bracket is never closed, so the base address cannot be parsed. Only the start of the
  // message is compared, which leaves the wording of the detail after it free.
  auto bad = modrinth_url("http://[::1", "search", {{"q", ""}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::InvalidVersion);
  EXPECT_EQ(bad.error().message().rfind("Données de version invalides : ", 0), 0u);
  EXPECT_GT(bad.error().payload().size(), 0u);
}

TEST(ModrinthUrl, EncodesQueryValuesAndPathSegments) { expect_encodings(); }

TEST(ModrinthUrl, EncodesAlikeUnderTheFrenchLocales) {
  for (const char* name : test::kFrenchLocales) {
    test::FrenchLocale fr(name);
    ASSERT_TRUE(fr.active()) << fr.error();
    SCOPED_TRACE(name);
    expect_encodings();
  }
  // French locales write decimals with a comma, so a reader that followed the locale could stop at
  // the dot of 2.5 and accept 2. The size must be read as 25 in the first document and refused in
  // the second, whatever the locale.
  test::FrenchLocale fr(test::kFrenchLocales[0]);
  auto v =
      parse_version(R"({"project_id":"P","version_number":"1,5","version_type":"release","files":[)"
                    R"({"url":"u","filename":"f","hashes":{},"primary":true,"size":25}]})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->files[0].size, 25u);
  EXPECT_FALSE(
      parse_version(R"({"project_id":"P","version_number":"1","version_type":"release","files":[)"
                    R"({"url":"u","filename":"f","hashes":{},"primary":true,"size":2.5}]})"));
}

// A complete file record that the parser accepts. Its "ab" is far shorter than a real SHA-512, so
// parsing evidently leaves the digest's form unchecked.
const std::string kFile =
    R"({"url":"https://cdn.test/a.jar","filename":"a.jar","hashes":{"sha512":"ab"},"primary":true,"size":3})";

// Both arguments are pasted in as raw JSON, which lets a test pass "null" or broken records.
// `more` lands just before the closing brace, so it must begin with a comma; it can also repeat a
// key that is already there.
std::string version_doc(const std::string& files, const std::string& more = "") {
  return R"({"project_id":"P","version_number":"1.0","version_type":"release","files":)" + files +
         more + "}";
}

// Strict about the members it knows, the parser skips unknown ones such as "extra" and takes
// absent dependencies as an empty list.
TEST(ModrinthRecords, ReadStrictlyWithDefaults) {
  auto v = parse_version(version_doc("[" + kFile + "]", R"(,"extra":{"x":[1,null]})"));
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->project_id, "P");
  ASSERT_EQ(v->files.size(), 1u);
  EXPECT_EQ(v->files[0].size, 3u);
  EXPECT_TRUE(v->files[0].primary);
  EXPECT_TRUE(v->dependencies.empty());

  auto deps = parse_version(version_doc(
      "[]",
      R"(,"dependencies":[{"project_id":null,"dependency_type":"required"},)"
      R"({"version_id":"V","project_id":"Q","file_name":null,"dependency_type":"optional"}])"));
  ASSERT_TRUE(deps) << deps.error().text();
  ASSERT_EQ(deps->dependencies.size(), 2u);
  // A null identifier and an absent one both become nullopt. The fields of Dependency are project,
  // version, type, so the second record reads Q, V although its JSON names the version first.
  EXPECT_EQ(deps->dependencies[0], (Dependency{std::nullopt, std::nullopt, "required"}));
  EXPECT_EQ(deps->dependencies[1], (Dependency{"Q", "V", "optional"}));

  // Inside the free-form hashes map a repeated key keeps the last value; an empty map is fine.
  auto hashes = parse_version(version_doc(
      R"([{"url":"u","filename":"f","hashes":{"sha512":"1","sha512":"2","sha1":"x"},"primary":false,"size":0},)"
      R"({"url":"u","filename":"f","hashes":{},"primary":false,"size":0}])"));
  ASSERT_TRUE(hashes) << hashes.error().text();
  EXPECT_EQ(hashes->files[0].hashes.at("sha512"), "2");
  EXPECT_TRUE(hashes->files[1].hashes.empty());

  // Each document breaks one rule: a required member absent or null, a wrong type, a negative or
  // fractional size, or text after the end. Two contrasts matter: dependencies may be absent but
  // not null, and a repeated key is refused in a record though it is accepted inside hashes.
  const std::string refused[] = {
      R"({"project_id":"P","version_number":"1.0","version_type":"release"})",
      version_doc("[]", R"(,"dependencies":null)"),
      version_doc("null"),
      version_doc("[]", R"(,"project_id":"Q")"),
      R"({"project_id":"P","version_number":null,"version_type":"release","files":[]})",
      version_doc(R"([{"url":"u","filename":"f","hashes":{},"size":1}])"),
      version_doc(R"([{"url":"u","filename":"f","hashes":{},"primary":true}])"),
      version_doc(R"([{"url":"u","filename":"f","hashes":{},"primary":true,"size":-1}])"),
      version_doc(R"([{"url":"u","filename":"f","hashes":{},"primary":true,"size":1.5}])"),
      version_doc(R"([{"url":"u","filename":"f","hashes":{},"primary":"true","size":1}])"),
      version_doc(R"([{"url":"u","filename":"f","hashes":{"sha512":1},"primary":true,"size":1}])"),
      version_doc(R"([{"url":"u","url":"v","filename":"f","hashes":{},"primary":true,"size":1}])"),
      version_doc("[]", R"(,"dependencies":[{"project_id":"A"}])"),
      version_doc("[]", R"(,"dependencies":[{"dependency_type":"required","version_id":7}])"),
      version_doc("[]") + " x",
  };
  for (const auto& doc : refused) EXPECT_FALSE(parse_version(doc)) << doc;

  auto map = parse_versions_by_hash(R"({"h1":)" + version_doc("[]") + R"(,"h2":)" +
                                    version_doc("[]") + "}");
  ASSERT_TRUE(map) << map.error().text();
  EXPECT_EQ(map->size(), 2u);
  // One null entry makes the whole answer fail; it is not dropped while the others are kept.
  EXPECT_FALSE(parse_versions_by_hash(R"({"h1":null})"));
  EXPECT_TRUE(parse_version_list("[]"));
  EXPECT_FALSE(parse_version_list("{}"));
}

// A version keeps only its first dependencies, and says it had more; those past the bound are
// still read strictly.
TEST(ModrinthRecords, DependenciesOfOneVersionAreBounded) {
  // Writes n required dependencies, P0 to P(n-1), each followed by a comma, and then `last`. The
  // list therefore has n + 1 entries, and an empty `last` would leave a dangling comma and invalid
  // JSON.
  auto deps_doc = [](std::size_t n, const std::string& last) {
    std::string list = "[";
    for (std::size_t i = 0; i < n; ++i)
      list += R"({"project_id":"P)" + std::to_string(i) + R"(","dependency_type":"required"},)";
    return version_doc("[]", R"(,"dependencies":)" + list + last + "]");
  };
  const std::string one_more = R"({"project_id":"Z","dependency_type":"optional"})";
  // One less than the bound plus `one_more` fills the list exactly, so nothing is cut and the flag
  // stays false.
  auto full = parse_version(deps_doc(kMaxVersionDependencies - 1, one_more));
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->dependencies.size(), kMaxVersionDependencies);
  EXPECT_FALSE(full->dependencies_cut);

  // Now the list is one entry too long. The last one kept is P(bound - 1), which shows that Z was
  // dropped from the end and that no earlier entry made room for it.
  auto cut = parse_version(deps_doc(kMaxVersionDependencies, one_more));
  ASSERT_TRUE(cut) << cut.error().text();
  EXPECT_EQ(cut->dependencies.size(), kMaxVersionDependencies);
  EXPECT_EQ(cut->dependencies.back().project_id, "P" + std::to_string(kMaxVersionDependencies - 1));
  EXPECT_TRUE(cut->dependencies_cut);

  EXPECT_FALSE(parse_version(deps_doc(kMaxVersionDependencies, R"({"project_id":"Z"})")));
}

TEST(ModrinthDigest, IsTheLowercaseHexOfTheWholeFile) {
  test::HomeSandbox home;
  const fs::path dir = home.home();
  test::write_file(dir / "empty", "");
  auto empty = sha512_hex(dir / "empty");
  ASSERT_TRUE(empty);
  // The SHA-512 of no bytes is written out so that this check does not depend on
  // crypto::sha512_hex, which the loop below compares against.
  EXPECT_EQ(*empty,
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
  // Contents whose digests start with bytes below 16 keep their leading zeros.
  for (int i = 0; i < 64; ++i) {
    // Sizes run from 0 to 63 * 4099 = 258237 bytes. Past the first, none is a multiple of 4096, so
    // a reader working in blocks of that size has to handle a short last block.
    const std::string bytes(static_cast<std::size_t>(i) * 4099, static_cast<char>(i));
    test::write_file(dir / "f", bytes);
    auto d = sha512_hex(dir / "f");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), 128u);
    EXPECT_EQ(*d, crypto::sha512_hex(bytes));
  }
  auto missing = sha512_hex(dir / "missing");
  ASSERT_FALSE(missing);
  // The error carries the system's errno value, so a caller can tell an absent file from an
  // unreadable one.
  EXPECT_EQ(missing.error().code, ENOENT);
}

// GoogleTest builds a new fixture for each test, so each starts with its own home and its own fake
// server. Members are initialised in the order declared: `folder` is computed from `home` and has
// to stay below it.
class ModrinthClient : public ::testing::Test {
 protected:
  test::HomeSandbox home;
  test::FakeModrinth fake;
  http::Client client = launcher_http_client();
  TargetRegistry targets;
  fs::path folder = home.home() / "personal-mods";
};

TEST_F(ModrinthClient, VersionsByHashPostsCompactJsonInKeyOrder) {
  const std::string jar = "jar bytes";
  fake.publish({.id = "v1", .project_id = "P1", .files = {{"a.jar", jar}}});
  const std::string h = test::FakeModrinth::digest(jar);
  // The list holds an unknown hash and a repeated one. Both are sent as given, yet the map has a
  // single entry: a hash the service does not know is simply missing from the answer and is no
  // error.
  auto map = versions_by_hash(client, fake.endpoints(), {h, "unknown", h});
  ASSERT_TRUE(map) << map.error().message();
  ASSERT_EQ(map->size(), 1u);
  EXPECT_EQ(map->at(h).project_id, "P1");
  EXPECT_EQ(map->at(h).files.at(0).filename, "a.jar");

  auto sent = fake.requests_to("/v2/version_files");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/v2/version_files");
  // The body is compared byte for byte, so added spaces, sorted or merged hashes, or "algorithm"
  // placed first would fail here.
  EXPECT_EQ(sent[0].body,
            R"({"hashes":[")" + h + R"(","unknown",")" + h + R"("],"algorithm":"sha512"})");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("User-Agent"), launcher_user_agent());
  EXPECT_FALSE(sent[0].header("Authorization"));

  // An empty list is still posted; there is no shortcut that answers without the network. Its
  // request is the second one recorded, hence at(1).
  ASSERT_TRUE(versions_by_hash(client, fake.endpoints(), {}));
  EXPECT_EQ(fake.requests_to("/v2/version_files").at(1).body,
            R"({"hashes":[],"algorithm":"sha512"})");
}

TEST_F(ModrinthClient, FailuresCarryTheClientsDescription) {
  const std::string url = fake.api() + "/version_files";
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  // Status errors name the code and the address, while a 200 whose body is HTML, has the wrong
  // shape or trails text gives one decoding message. The last body is valid JSON padded with
  // blanks to two bytes over max_body, so only the size limit can refuse it.
  const Case cases[] = {
      {404, R"({"error":"not_found"})",
       "Erreur réseau : HTTP status client error (404 Not Found) for url (" + url + ")"},
      {503, "",
       "Erreur réseau : HTTP status server error (503 Service Unavailable) for url (" + url + ")"},
      {200, "<html><body>Modrinth</body></html>", "Erreur réseau : error decoding response body"},
      {200, R"({"h":{"project_id":1}})", "Erreur réseau : error decoding response body"},
      {200, "{} trailing", "Erreur réseau : error decoding response body"},
      {200, "{}" + std::string(http::ClientOptions{}.max_body, ' '),
       "Erreur réseau : response body larger than " +
           std::to_string(http::ClientOptions{}.max_body) + " bytes for url (" + url + ")"},
  };
  for (const auto& c : cases) {
    fake.server().serve("/v2/version_files", c.body, c.status, "text/html");
    auto r = versions_by_hash(client, fake.endpoints(), {"h"});
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error().kind(), Error::Kind::Network);
    EXPECT_EQ(r.error().message(), c.text);
  }

  // Nothing is expected to listen on port 1 of the local machine, so the connection fails before
  // there is a status to report, and the message has none.
  Endpoints down = fake.endpoints();
  down.api = "http://127.0.0.1:1/v2";
  auto unreachable = versions_by_hash(client, down, {});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message(),
            "Erreur réseau : error sending request for url (http://127.0.0.1:1/v2/version_files)");
}

// Size and SHA-512 are computed from `bytes`, so the record is consistent until a test spoils one
// field. The "sha1" value is a dummy, which means the downloads below can succeed only if it is
// not compared.
File jar_file(const std::string& name, const std::string& bytes, bool primary,
              const std::string& url) {
  return {url, name, {{"sha1", "x"}, {"sha512", crypto::sha512_hex(bytes)}}, primary, bytes.size()};
}

TEST_F(ModrinthClient, DownloadsTheChosenFileWithItsDigestChecked) {
  fake.server().serve("/f/one", "one");
  fake.server().serve("/f/two", "two!");
  const auto one = jar_file("one.jar", "one", false, fake.server().url("/f/one"));
  const auto two = jar_file("Two.JAR", "two!", true, fake.server().url("/f/two"));
  // Same address and content as `two`, so only the name of the written file shows which of the two
  // primary files was chosen.
  const auto two_b = jar_file("two-b.jar", "two!", true, fake.server().url("/f/two"));

  struct Case {
    std::vector<File> files;
    std::string written;
  };
  const Case cases[] = {
      {{one}, "one.jar"},              // no primary file: the first
      {{one, two, two_b}, "Two.JAR"},  // the first primary file
  };
  for (const auto& c : cases) {
    Version v{"P", "1", "release", c.files, {}};
    auto name = download_version_file({client, targets}, v, folder);
    ASSERT_TRUE(name) << name.error().message();
    EXPECT_EQ(*name, c.written);
  }
  EXPECT_EQ(test::read_file(folder / "one.jar"), "one");
  EXPECT_EQ(test::read_file(folder / "Two.JAR"), "two!");
  EXPECT_FALSE(fs::exists(folder / "two-b.jar"));

  // In place with the expected size: no request at all.
  const std::size_t before = fake.server().requests().size();
  ASSERT_EQ(
      *download_version_file({client, targets}, Version{"P", "1", "release", {two}, {}}, folder),
      "Two.JAR");
  EXPECT_EQ(fake.server().requests().size(), before);

  // Bytes that do not match the digest are refused and not kept.
  File wrong = one;
  // Address and size stay those of `one`, so the three bytes arrive complete and only the digest
  // can give the mismatch away.
  wrong.filename = "wrong.jar";
  wrong.hashes["sha512"] = crypto::sha512_hex("other");
  auto corrupt =
      download_version_file({client, targets}, Version{"P", "1", "release", {wrong}, {}}, folder);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().message(),
            "Fichier corrompu après téléchargement : " + fake.server().url("/f/one"));
  EXPECT_FALSE(fs::exists(folder / "wrong.jar"));
}

TEST_F(ModrinthClient, RefusesFilesItCannotCheckOrPlace) {
  test::write_file(home.home() / "secret.txt", "secret");
  const std::string url = fake.server().url("/f/x");
  fake.server().serve("/f/x", "x");
  struct Case {
    File file;
    std::string text;
  };
  // The "sha1" entry remains, so this shows that a file without a SHA-512 is turned down even when
  // another hash is present.
  File no_sha = jar_file("a.jar", "x", true, url);
  no_sha.hashes.erase("sha512");
  const std::string no_update = "Ce mod n'existe pas encore pour la version du serveur.";
  // The content, digest and address are all good here, which leaves the name as the only reason to
  // refuse.
  auto named = [&](std::string name) { return jar_file(std::move(name), "x", true, url); };
  // A name must be a plain visible one ending in .jar, without separators or control characters,
  // and the message quotes it unchanged. The length 7 in the NUL case is needed because a string
  // built from the bare literal would end after "a".
  const Case cases[] = {
      {no_sha, no_update},
      {named(".hidden.jar"), "« .hidden.jar » n'est pas un mod Minecraft (.jar)."},
      {named("../escape.jar"), "« ../escape.jar » n'est pas un mod Minecraft (.jar)."},
      {named("sub/x.jar"), "« sub/x.jar » n'est pas un mod Minecraft (.jar)."},
      {named("x.jar.zip"), "« x.jar.zip » n'est pas un mod Minecraft (.jar)."},
      {named(std::string("a\0b.jar", 7)),
       "« " + std::string("a\0b.jar", 7) + " » n'est pas un mod Minecraft (.jar)."},
      {named("a\nb.jar"), "« a\nb.jar » n'est pas un mod Minecraft (.jar)."},
      // Only http and https addresses are fetched.
      {jar_file("local.jar", "secret", true, "file://" + (home.home() / "secret.txt").string()),
       "Erreur réseau : builder error"},
      {jar_file("ftp.jar", "x", true, "ftp://127.0.0.1/x"), "Erreur réseau : builder error"},
  };
  for (const auto& c : cases) {
    auto r = download_version_file({client, targets}, Version{"P", "1", "release", {c.file}, {}},
                                   folder);
    ASSERT_FALSE(r) << c.file.filename;
    EXPECT_EQ(r.error().message(), c.text);
  }
  auto none =
      download_version_file({client, targets}, Version{"P", "1", "release", {}, {}}, folder);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), no_update);
  // Even the cases whose address would have answered left no request behind, so names and digests
  // are checked before the server is contacted.
  EXPECT_TRUE(fake.server().requests().empty());
  EXPECT_FALSE(fs::exists(home.home() / "escape.jar"));
  EXPECT_FALSE(fs::exists(folder / "local.jar"));
  EXPECT_FALSE(fs::exists(folder / "local.jar.part"));
}

}  // namespace
}  // namespace tavrin::modrinth
