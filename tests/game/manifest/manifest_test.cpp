/*
 * Checks the two directions of the manifest's JSON: read_manifest turns text into records or an
 * error with a position, and catalogue_json turns the records back into JSON without the long mod
 * texts. No signature is involved here. Most cases are tables of documents built by with_mod,
 * which wraps one mod in an otherwise valid manifest, so a failure can only come from that mod.
 * The expected messages are part of the contract and are compared as substrings, except where the
 * whole position matters.
 */
#include "game/manifest/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/manifest_signer.h"

namespace tavrin {
namespace {

using ::testing::HasSubstr;

// A manifest whose only mod is `mod` (a JSON object text).
std::string with_mod(const std::string& mod) {
  // Single-line text with fixed values, since a test below counts columns in it.
  return R"({"schema":1,"serial":7,"minLauncherVersion":"0.3.0","minecraft":{"version":"1.21.1"},)"
         R"("fabric":{"loader":"0.16.5"},"server":{"host":"h"},"modes":[],"mods":[)" +
         mod + "]}";
}

// The members of a valid mod without the surrounding braces, so that a case can append further
// keys before closing the object.
const std::string kMod = R"("id":"m","name":"M","default":true,"hidden":false,"available":true)";

TEST(ManifestRead, SampleMapsOntoTheRecords) {
  auto m = read_manifest(test::sample_manifest(42));
  ASSERT_TRUE(m) << m.error().text();
  // Values are compared one by one because an absent optional must stay distinct from an empty
  // text, while an absent list simply becomes an empty one.
  EXPECT_EQ(m->schema, 1u);
  EXPECT_EQ(m->serial, 42u);
  EXPECT_EQ(m->min_launcher_version, "0.3.0");
  EXPECT_EQ(m->minecraft.version, "1.21.1");
  EXPECT_EQ(m->fabric.loader, "0.16.5");
  EXPECT_EQ(m->server.host, "play.example.test");
  ASSERT_EQ(m->modes.size(), 2u);
  EXPECT_EQ(m->modes[0].host, std::optional<std::string>("lobby.example.test"));
  EXPECT_EQ(m->modes[1].image, std::nullopt);
  EXPECT_EQ(m->modes[1].host, std::nullopt);
  ASSERT_EQ(m->mods.size(), 3u);
  EXPECT_EQ(m->mods[0].body, std::optional<std::string>("# Sodium\nLong texte"));
  EXPECT_EQ(m->mods[0].requires_, std::vector<std::string>{"fabric-api"});
  ASSERT_TRUE(m->mods[0].file);
  EXPECT_EQ(m->mods[0].file->size, 1048576u);
  EXPECT_TRUE(m->mods[1].hidden);
  EXPECT_TRUE(m->mods[1].requires_.empty());
  EXPECT_FALSE(m->mods[2].file);
  EXPECT_FALSE(m->mods[2].available);
}

TEST(ManifestRead, OptionalAbsentNullAndUnknownKeys) {
  struct Case {
    std::string doc;
    std::function<void(const Manifest&)> check;
  };
  const std::vector<Case> cases = {
      {with_mod("{" + kMod + "}"),
       [](const Manifest& m) {
         // Absent keys and explicit nulls give the same result for the optional fields. The list
         // of requirements is different: it may be absent or empty, but a null is refused in the
         // failure cases below.
         const Mod& mod = m.mods.at(0);
         EXPECT_FALSE(mod.icon || mod.version || mod.description || mod.category || mod.body ||
                      mod.file);
         EXPECT_TRUE(mod.requires_.empty());
       }},
      {with_mod(
           "{" + kMod +
           R"(,"icon":null,"version":null,"description":null,"category":null,"body":null,"file":null})"),
       [](const Manifest& m) { EXPECT_FALSE(m.mods.at(0).file || m.mods.at(0).icon); }},
      {with_mod("{" + kMod + R"(,"requires":[]})"),
       [](const Manifest& m) { EXPECT_TRUE(m.mods.at(0).requires_.empty()); }},
      // Unknown keys with any value, at every level.
      {R"({"extra":{"a":[1,{"b":null}]},"schema":1,"serial":18446744073709551615,)"
       R"("minLauncherVersion":"","minecraft":{"version":"v","x":[]},"fabric":{"loader":"l","y":1.5},)"
       R"("server":{"host":"h","z":"t"},"modes":[{"id":"a","name":"A","more":true},)"
       R"({"id":"a","name":"B"}],"mods":[{)" +
           kMod +
           R"(,"extra":[[]],"file":{"filename":"f","url":"u","sha512":"s","size":0,"w":{}}}]})",
       [](const Manifest& m) {
         // The largest value of 64 bits must survive exactly; reading it through a floating point
         // number would round it. One more, 18446744073709551616, is refused below.
         EXPECT_EQ(m.serial, UINT64_MAX);
         // Duplicate ids are kept, in file order.
         ASSERT_EQ(m.modes.size(), 2u);
         EXPECT_EQ(m.modes[1].name, "B");
         EXPECT_EQ(m.mods.at(0).file->filename, "f");
       }},
      // A record may also be written as an array of its values in field order.
      {with_mod(R"(["m","M","i","v","d","c","b",true,false,true,null])"),
       [](const Manifest& m) {
         // The array holds 11 of the 12 values. The missing last one, the requirements, is filled
         // with an empty list, just as when its key is absent.
         EXPECT_EQ(m.mods.at(0).body, std::optional<std::string>("b"));
         EXPECT_TRUE(m.mods.at(0).requires_.empty());
       }},
  };
  for (const Case& c : cases) {
    auto m = read_manifest(c.doc);
    ASSERT_TRUE(m) << c.doc << "\n" << m.error().text();
    c.check(*m);
  }
}

TEST(ManifestRead, FailuresNameTheKeyAndTheRecord) {
  // Removes the first occurrence of the part. The part has to be present, since erase throws when
  // find returns no position.
  const auto drop = [](std::string doc, const std::string& part) {
    doc.erase(doc.find(part), part.size());
    return doc;
  };
  const std::string sample = test::sample_manifest(42);
  struct Case {
    std::string doc;
    std::string message;
  };
  // Several rows also fix which error comes first. A repeated "hidden" holding 1 is reported as a
  // duplicate before its type is looked at, and an incomplete "server" object is reported before
  // the missing top-level keys. The length in a message is not always the array's own: a mod of
  // two values gives 4, while a mode of two values gives 2.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n\t", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF" + sample, "expected value at line 1 column 1"},
      {sample + "x", "trailing characters"},
      {with_mod(R"({"id":"m","name":"M","default":true,"available":true})"),
       "missing field `hidden`"},
      {with_mod(R"({"id":"m","name":"M","hidden":true,"available":true})"),
       "missing field `default`"},
      {with_mod(R"({"id":"m","name":"M","default":true,"hidden":true})"),
       "missing field `available`"},
      {with_mod("{" + kMod + R"(,"requires":null})"), "invalid type: null, expected a sequence"},
      {with_mod("{" + kMod + R"(,"requires":[1]})"),
       "invalid type: integer `1`, expected a string"},
      {with_mod("{" + kMod + R"(,"id":"again"})"), "duplicate field `id`"},
      {with_mod("{" + kMod + R"(,"file":{"filename":"f","url":"u","sha512":"s"}})"),
       "missing field `size`"},
      {with_mod("{" + kMod + R"(,"file":{"filename":"f","url":"u","sha512":"s","size":-1}})"),
       "invalid value: integer `-1`, expected u64"},
      {with_mod("{" + kMod + R"(,"file":"x.jar"})"),
       R"(invalid type: string "x.jar", expected struct ModFile)"},
      {with_mod(R"("sodium")"), R"(invalid type: string "sodium", expected struct Mod)"},
      {with_mod(R"(["m","M"])"), "invalid length 4, expected struct Mod with 12 elements"},
      {with_mod(R"(["m","M","i","v","d","c","b",true,false])"),
       "invalid length 9, expected struct Mod with 12 elements"},
      {with_mod("{" + kMod + R"(,"hidden":1})"), "duplicate field `hidden`"},
      {with_mod(R"({"id":"m","name":"M","default":"yes","hidden":false,"available":true})"),
       R"(invalid type: string "yes", expected a boolean)"},
      {with_mod(R"({"id":null,"name":"M","default":true,"hidden":false,"available":true})"),
       "invalid type: null, expected a string"},
      {drop(sample, R"("schema": 1,)"), "missing field `schema`"},
      {R"({"schema":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"schema":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"schema":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"schema":1,"serial":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"schema":1,"serial":18446744073709551616})", "expected u64"},
      {R"({"minecraft":"1.21"})",
       R"(invalid type: string "1.21", expected struct MinecraftTarget)"},
      {R"({"fabric":[]})", "invalid length 0, expected struct FabricTarget with 1 element"},
      {R"({"server":{}})", "missing field `host`"},
      {R"({"modes":[{"id":"a"}]})", "missing field `name`"},
      {R"({"modes":[["a","A"]]})", "invalid length 2, expected struct Mode with 4 elements"},
      {R"({"modes":{}})", "invalid type: map, expected a sequence"},
      {"[]", "invalid length 0, expected struct Manifest with 8 elements"},
      {"null", "invalid type: null, expected struct Manifest"},
      {drop(sample, R"("mods": [)"), "key must be a string at line 13 column 5"},
  };
  for (const Case& c : cases) {
    auto m = read_manifest(c.doc);
    ASSERT_FALSE(m) << c.doc;
    // Only a part of the text is compared, because most rows leave out the position that follows
    // the message.
    EXPECT_THAT(m.error().text(), HasSubstr(c.message)) << c.doc;
  }
}

TEST(ManifestRead, ReportsThePositionWhereReadingStopped) {
  // The key can only be called missing once the object ends, so the position is that of the mod's
  // closing brace: 155 characters come before the mod and the mod itself has 53, which gives
  // column 208.
  auto m = read_manifest(with_mod(R"({"id":"m","name":"M","default":true,"available":true})"));
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), "missing field `hidden` at line 1 column 208");
}

TEST(Catalogue, KeysInFieldOrderWithoutBody) {
  auto m = read_manifest(test::sample_manifest(42));
  ASSERT_TRUE(m);
  // A SHA-512 digest is 128 hexadecimal digits long; these match the digests in the sample.
  const std::string sha_a(128, 'a');
  const std::string sha_b(128, 'b');
  // The whole text is compared, which pins the order of the keys too. Absent values are not all
  // treated alike: a missing image, icon or file is written as null, a mode without a host has no
  // "host" key, and the body of the first mod is left out although it is set.
  EXPECT_EQ(
      json::dump_compact(catalogue_json(*m)),
      R"({"schema":1,"serial":42,"minLauncherVersion":"0.3.0","minecraft":{"version":"1.21.1"},)"
      R"("fabric":{"loader":"0.16.5"},"server":{"host":"play.example.test"},"modes":[)"
      R"({"id":"lobby","name":"Lobby","image":"lobby.png","host":"lobby.example.test"},)"
      R"({"id":"survie","name":"Survie","image":null}],"mods":[)"
      R"({"id":"sodium","name":"Sodium","icon":"sodium.png","version":"0.6.0",)"
      R"("description":"Rendu plus rapide","category":"performance","default":true,"hidden":false,)"
      R"("available":true,"file":{"filename":"sodium-0.6.0.jar","url":"https://cdn.example.test/sodium.jar",)"
      R"("sha512":")" +
          sha_a +
          R"(","size":1048576},"requires":["fabric-api"]},)"
          R"({"id":"fabric-api","name":"Fabric API","icon":null,"version":null,"description":null,)"
          R"("category":null,"default":false,"hidden":true,"available":true,"file":{"filename":"fabric-api.jar",)"
          R"("url":"https://cdn.example.test/fabric-api.jar","sha512":")" +
          sha_b +
          R"(","size":2048},"requires":[]},)"
          R"({"id":"voice","name":"Voice","icon":null,"version":null,"description":null,"category":null,)"
          R"("default":false,"hidden":false,"available":false,"file":null,"requires":[]}]})");
}

TEST(Catalogue, TextsAreEscapedAsJsonStrings) {
  Manifest m;
  // The quote and the line feed need escapes in JSON, while the accented letter is written as it
  // is in UTF-8.
  m.modes.push_back(Mode{"a\"b", "é\n", std::nullopt, std::nullopt});
  EXPECT_EQ(json::dump_compact(catalogue_json(m)["modes"]),
            R"([{"id":"a\"b","name":"é\n","image":null}])");
}

}  // namespace
}  // namespace tavrin
