/*
 * Decodes version files, asset indexes and version manifests from inline documents and checks both
 * the values and the exact error texts. Most failures are compared as whole strings with line and
 * column, so a change in how far the reader has advanced when it reports an error breaks these
 * tests even if the same input is still refused. Unknown keys are accepted throughout, while
 * missing required fields and wrong types are not. Only the file reading test touches the disk,
 * inside a sandbox home.
 */
#include "game/install/version_json.h"

#include <gtest/gtest.h>

#include "fixtures/home_sandbox.h"
#include "game/install/asset_index.h"
#include "game/install/version_manifest.h"

namespace tavrin {
namespace {

// Folds success into the text "ok", so one table can hold accepted and refused documents side by
// side.
std::string decode_error(std::string_view doc) {
  auto v = decode_version_json(doc);
  return v.ok() ? std::string("ok") : v.error().text();
}

TEST(VersionJson, ReadsAVersionFileAndAFabricProfile) {
  // The document mixes known fields with ones that no type holds, such as classifiers, server,
  // totalSize and extra, to show that these are skipped at every depth without disturbing their
  // neighbours.
  auto v = decode_version_json(R"({
    "id": "1.21.1", "mainClass": "net.minecraft.client.main.Main", "type": "release",
    "arguments": {
      "game": ["--username", "${auth_player_name}",
               {"rules": [{"action": "allow", "features": {"is_demo_user": true}}],
                "value": "--demo"}],
      "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}],
               "value": ["-XstartOnFirstThread"], "extra": {"a": [1, {"b": null}]}},
              {"rules": [], "value": []}]
    },
    "libraries": [
      {"name": "com.mojang:brigadier:1.3.10",
       "downloads": {"artifact": {"path": "com/mojang/b.jar", "url": "https://l/b.jar",
                                  "sha1": "ab", "size": 77392}, "classifiers": {"x": 1}}},
      {"name": "org.lwjgl:lwjgl:3.3.3:natives-linux", "rules": [{"action": "allow"}]}
    ],
    "assetIndex": {"id": "17", "url": "https://m/17.json", "sha1": "cd", "size": 447,
                   "totalSize": 1},
    "downloads": {"client": {"url": "https://m/client.jar", "sha1": "ef", "size": 26836906},
                  "server": {"url": "https://m/server.jar"}},
    "javaVersion": {"component": "java-runtime-delta", "majorVersion": 21},
    "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}",
                           "file": {"id": "client-1.12.xml", "url": "https://m/c.xml",
                                    "sha1": "01", "size": 888}, "type": "log4j2-xml"}}
  })");
  ASSERT_TRUE(v.ok()) << v.error().text();
  EXPECT_EQ(v->id, "1.21.1");
  EXPECT_EQ(v->main_class, "net.minecraft.client.main.Main");
  EXPECT_EQ(v->type, "release");
  // The size is asserted before indexing, since an out-of-range index would be undefined behaviour
  // instead of a failed test. The std::get calls below need no such guard: a wrong alternative
  // throws, and the test fails.
  ASSERT_EQ(v->arguments.game.size(), 3u);
  EXPECT_EQ(v->arguments.game[1], Argument(PlainArgument{"${auth_player_name}"}));
  const auto& demo = std::get<ConditionalArgument>(v->arguments.game[2]);
  // The form is kept along with the strings: a bare string reads as One, a list as Many, even when
  // the list has a single element or none.
  EXPECT_EQ(demo.value, (OneOrMany{OneOrMany::Kind::One, {"--demo"}}));
  EXPECT_EQ(demo.rules[0].features, (std::map<std::string, bool>{{"is_demo_user", true}}));
  ASSERT_EQ(v->arguments.jvm.size(), 2u);
  EXPECT_EQ(std::get<ConditionalArgument>(v->arguments.jvm[0]).value,
            (OneOrMany{OneOrMany::Kind::Many, {"-XstartOnFirstThread"}}));
  EXPECT_EQ(std::get<ConditionalArgument>(v->arguments.jvm[1]).value,
            (OneOrMany{OneOrMany::Kind::Many, {}}));
  ASSERT_EQ(v->libraries.size(), 2u);
  EXPECT_EQ(v->libraries[0].downloads->artifact,
            (Artifact{"com/mojang/b.jar", "https://l/b.jar", "ab", 77392}));
  EXPECT_TRUE(v->libraries[0].rules.empty());
  // A library without rules has an empty list, and an empty list allows, so such a library is used
  // everywhere.
  EXPECT_TRUE(rules_allow(v->libraries[0].rules, {}));
  EXPECT_FALSE(v->libraries[1].downloads);
  EXPECT_EQ(v->asset_index, (AssetIndexRef{"17", "https://m/17.json", "cd", 447}));
  // The client download has no path in the document, so the field is nullopt and not an empty
  // string.
  EXPECT_EQ(v->downloads->client, (Artifact{std::nullopt, "https://m/client.jar", "ef", 26836906}));
  EXPECT_EQ(v->java_version->component, "java-runtime-delta");
  EXPECT_EQ(v->logging->client->file.id, "client-1.12.xml");

  // A profile that inherits leaves out downloads, asset index, Java version and logging. They must
  // come back absent, so that a caller can tell "not given" from "given but empty".
  auto fabric = decode_version_json(R"({
    "id": "fabric-loader-0.16.5-1.21.1", "inheritsFrom": "1.21.1",
    "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
    "arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]},
    "libraries": [{"name": "net.fabricmc:sponge-mixin:0.15.3", "url": "https://maven/",
                   "sha1": "51", "size": 1502364, "md5": "x"}]
  })");
  ASSERT_TRUE(fabric.ok()) << fabric.error().text();
  EXPECT_FALSE(fabric->downloads);
  EXPECT_FALSE(fabric->asset_index);
  EXPECT_FALSE(fabric->java_version);
  EXPECT_FALSE(fabric->logging);
  EXPECT_EQ(fabric->libraries[0].url, "https://maven/");
  EXPECT_EQ(fabric->libraries[0].size, 1502364u);

  // Absent defaulted fields; null optional fields.
  auto bare = decode_version_json(R"({"id":"x","mainClass":null,"logging":{}})");
  // Absent and null differ by field. A missing arguments object gives the default, though an
  // explicit null there is an error in the table below; mainClass accepts null as absent. An empty
  // logging object is present with no client, whereas an empty downloads object is refused for
  // lacking one.
  ASSERT_TRUE(bare.ok()) << bare.error().text();
  EXPECT_EQ(bare->arguments, Arguments{});
  EXPECT_TRUE(bare->libraries.empty());
  EXPECT_FALSE(bare->main_class);
  EXPECT_FALSE(bare->logging->client);
}

TEST(VersionJson, DecodingMessagesCarryThePosition) {
  struct Case {
    const char* doc;
    const char* want;
  };
  const Case cases[] = {
      {R"({"id":"x","arguments":null})",
       "invalid type: null, expected struct Arguments at line 1 column 26"},
      {R"({"id":"x","libraries":null})",
       "invalid type: null, expected a sequence at line 1 column 26"},
      {R"({"id":"x","libraries":[{"name":"a","rules":[{"action":"allow","features":null}]}]})",
       "invalid type: null, expected a map at line 1 column 77"},
      {R"({"id":"x","libraries":[{"name":"a","rules":[{"action":"deny"}]}]})",
       "unknown variant `deny`, expected `allow` or `disallow` at line 1 column 60"},
      {R"({"id":"x","libraries":[{"name":"a","rules":[{"os":{}}]}]})",
       "missing field `action` at line 1 column 53"},
      {R"({"id":"x","libraries":[{"name":"a","size":-5}]})",
       "invalid value: integer `-5`, expected u64 at line 1 column 44"},
      {R"({"id":"x","libraries":[{"name":"a","size":5.5}]})",
       "invalid type: floating point `5.5`, expected u64 at line 1 column 45"},
      {R"({"id":"x","libraries":[{"name":"a","name":"b"}]})",
       "duplicate field `name` at line 1 column 41"},
      {R"({"id":"x","downloads":{}})", "missing field `client` at line 1 column 24"},
      {R"({"mainClass":"m"})", "missing field `id` at line 1 column 17"},
      {R"({"id":"x","javaVersion":{"component":7}})",
       "invalid type: integer `7`, expected a string at line 1 column 38"},
      {R"({"id":"x","assetIndex":{"id":"1","url":"u","sha1":"s","size":true}})",
       "invalid type: boolean `true`, expected u64 at line 1 column 65"},
      // Records may also be written as arrays of their fields; defaulted ones may be left off.
      {"{\"id\":\"x\",\n \"arguments\":[[\"--demo\"]],\n \"libraries\":[[\"a\"]]\n}",
       "invalid length 1, expected struct Library with 6 elements at line 3 column 19"},
      // Arguments: one message for every element that is neither form; the list is closed
      // before the message is placed.
      {R"({"id":"x","arguments":{"game":[1]}})",
       "data did not match any variant of untagged enum Argument at line 1 column 33"},
      {R"({"id":"x","arguments":{"game":["a", null, "b"]}})",
       "data did not match any variant of untagged enum Argument at line 1 column 42"},
      {R"({"id":"x","arguments":{"jvm":[["a"]]}})",
       "data did not match any variant of untagged enum Argument at line 1 column 36"},
      {R"({"id":"x","arguments":{"game":[{"rules":[{"action":"deny"}],"value":"v"}]}})",
       "data did not match any variant of untagged enum Argument at line 1 column 73"},
      {R"({"id":"x","arguments":{"game":[{"rules":[],"rules":[],"value":"v"}]}})",
       "data did not match any variant of untagged enum Argument at line 1 column 67"},
      {R"({"id":"x","arguments":{"game":[{"rules":[]}]}})",
       "data did not match any variant of untagged enum Argument at line 1 column 44"},
      {R"({"id":"x","arguments":{"game":[{"rules":[],"value":null}]}})",
       "data did not match any variant of untagged enum Argument at line 1 column 57"},
      {R"({"id":"x","arguments":{"game":[{"rules":[],"value":["a",1]}]}})",
       "data did not match any variant of untagged enum Argument at line 1 column 60"},
      {R"({"id":"x","arguments":{"game":[{"rules":[{"action":"allow","action":"allow"}],"value":"v"}]}})",
       "data did not match any variant of untagged enum Argument at line 1 column 91"},
      // Syntax errors inside an argument are reported as such.
      {R"({"id":"x","arguments":{"game":[{"rules":[],"value":"v",}]}})",
       "trailing comma at line 1 column 56"},
      {R"({"id":"x"} {"id":"y"})", "trailing characters at line 1 column 12"},
      {"{\"id\":\"x\"} \n\t\r\n ", "ok"},
      {R"({"id":"x","unknown":{"deep":[[{"a":[null,true,1.5,"s"]}]]}})", "ok"},
      {R"({"id":"x")", "EOF while parsing an object at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.doc), c.want) << c.doc;
}

TEST(VersionJson, NestingLimitIs127Levels) {
  // The document, "arguments", "game" and the argument object make four levels; the unknown
  // key inside the argument holds the rest, kept whole while the argument's form is decided.
  auto doc = [](int depth) {
    // With depth 127 this gives 123 brackets. With 128 it gives 124, and since 59 characters come
    // before them, the bracket that goes one level too deep is column 59 + 124 = 183, the position
    // expected below.
    const int inner = depth - 4;
    return R"({"id":"x","arguments":{"game":[{"rules":[],"value":"v","x":)" +
           std::string(static_cast<std::size_t>(inner), '[') +
           std::string(static_cast<std::size_t>(inner), ']') + "}]}}";
  };
  EXPECT_EQ(decode_error(doc(127)), "ok");
  EXPECT_EQ(decode_error(doc(128)), "recursion limit exceeded at line 1 column 183");
  // Values of keys that name no field are skipped without any limit.
  const std::string skipped =
      R"({"id":"x","x":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  // The same kind of nesting passes here because the key sits directly in the version object,
  // where an unknown value is skipped instead of being kept.
  EXPECT_EQ(decode_error(skipped), "ok");
}

TEST(VersionJson, StandaloneOneOrManyHasItsOwnMessage) {
  // Inside an argument this failure is reported under the name Argument, as the table above shows.
  // Reading the type by itself is what brings out its own text.
  auto v = json::read_document<OneOrMany>("[\"a\", 2]", read_one_or_many);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message, "data did not match any variant of untagged enum OneOrMany");
}

TEST(VersionJson, ReadFromFileTellsDiskFromContent) {
  test::HomeSandbox home;
  const auto dir = home.home() / "versions";
  auto missing = read_version_json(dir / "none.json");
  ASSERT_FALSE(missing.ok());
  // The whole error is compared, errno included, so a missing file stays distinguishable from
  // other disk errors.
  EXPECT_EQ(missing.error(), Error::io(IoError::from_errno(ENOENT)));

  test::write_file(dir / "bad.json", "{\"id\":\"x\"}\n{}");
  // The first line alone would be a valid version. The second object makes the content bad, and
  // the reader's position is carried into the user's message.
  auto bad = read_version_json(dir / "bad.json");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            "Fichier de version illisible : trailing characters at line 2 column 1");

  // A folder exists but cannot be read as a file, which has to count as a disk error and not as an
  // unreadable version.
  auto folder = read_version_json(dir);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().kind(), Error::Kind::Io);

  test::write_file(dir / "good.json", "{\"id\":\"1.21.1\"}\n");
  auto good = read_version_json(dir / "good.json");
  ASSERT_TRUE(good.ok()) << good.error().message();
  EXPECT_EQ(good->id, "1.21.1");
}

TEST(AssetIndex, NamesInByteOrderAndLaterDuplicateWins) {
  // The keys are given out of order on purpose. By bytes, Z (0x5a) comes before m (0x6d), a name
  // comes before longer names that begin with it, and the accented letter, whose UTF-8 form starts
  // with 0xc3, comes last.
  auto idx = decode_asset_index(R"({"objects":{
    "minecraft/sounds/b.ogg": {"hash": "b1", "size": 2},
    "minecraft/sounds/a.ogg": {"hash": "a1", "size": 1},
    "minecraft/sounds/b.ogg": {"hash": "b2", "size": 3},
    "minecraft/sounds": {"hash": "p", "size": 0},
    "Z": {"hash": "z", "size": 9},
    "\u00e9": {"hash": "e", "size": 4}
  }, "virtual": true})");
  ASSERT_TRUE(idx.ok()) << idx.error().text();
  std::vector<std::string> names;
  for (const auto& [name, obj] : idx->objects) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Z", "minecraft/sounds", "minecraft/sounds/a.ogg",
                                             "minecraft/sounds/b.ogg", "\xc3\xa9"}));
  // The later entry replaces hash and size together. This differs from a record such as a library,
  // where a repeated field is an error.
  EXPECT_EQ(idx->objects.at("minecraft/sounds/b.ogg"), (AssetObject{"b2", 3}));

  // The position is the brace that closes the object lacking the field: the inner one at column 28
  // here, the document's own at column 2 below.
  EXPECT_EQ(decode_asset_index(R"({"objects":{"a":{"hash":"h"}}})").error().text(),
            "missing field `size` at line 1 column 28");
  EXPECT_EQ(decode_asset_index("{}").error().text(), "missing field `objects` at line 1 column 2");
}

TEST(VersionManifest, ReadsEntriesInOrder) {
  // The second entry has no type and no time, and both are accepted because neither is stored. The
  // entries keep the order of the document.
  auto m = decode_version_manifest(R"({"latest":{"release":"1.21.1"},"versions":[
    {"id":"1.21.1","type":"release","url":"https://m/1.21.1.json","sha1":"aa","time":"t"},
    {"id":"1.21","url":"https://m/1.21.json","sha1":"bb"}]})");
  ASSERT_TRUE(m.ok()) << m.error().text();
  ASSERT_EQ(m->versions.size(), 2u);
  EXPECT_EQ(m->versions[0], (ManifestEntry{"1.21.1", "https://m/1.21.1.json", "aa"}));
  EXPECT_EQ(m->versions[1].id, "1.21");
  // Unlike type, sha1 is required, so a manifest with an entry lacking it is refused as a whole.
  EXPECT_EQ(decode_version_manifest(R"({"versions":[{"id":"1","url":"u"}]})").error().text(),
            "missing field `sha1` at line 1 column 33");
}

}  // namespace
}  // namespace tavrin
