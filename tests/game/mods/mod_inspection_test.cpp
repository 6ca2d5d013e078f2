/*
 * Builds small archives in memory and checks what the inspection makes of them: a Fabric mod with
 * its metadata, another loader known by name, or nothing when the bytes are not a usable mod.
 * Further tests write files into a sandbox home to check that reading from disk agrees with
 * reading from memory, and which entries of a folder are listed as jars. The last one replaces the
 * folder's reading with a scripted sequence of steps, so that failures can be placed exactly.
 */
#include "game/mods/mod_inspection.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/home_sandbox.h"
#include "fixtures/zip_builder.h"

namespace tavrin {
namespace {

using test::make_zip;
using test::ZipMember;
using Method = ZipMember::Method;

// The two raw strings join into one JSON document. FabricMetadata compares its depends object as
// text, so the order of the keys here matters.
const std::string kFabric = R"({"id":"sodium","name":"Sodium","version":"0.5.8",)"
                            R"("depends":{"minecraft":">=1.20","fabricloader":"*"}})";

// Flattens the result to one comparable string: "Fabric:" and the id for a Fabric mod, the bare
// name for another loader, and nullopt for what is not a mod.
std::optional<std::string> loader_of(const std::optional<ModInfo>& info) {
  if (!info) return std::nullopt;
  if (const auto* o = std::get_if<OtherLoader>(&*info)) return o->name;
  return "Fabric:" + std::get<FabricMod>(*info).id;
}

// The order of precedence belongs to the inspection, not to the archive: in the rows with two
// metadata files the losing one is written first, so taking the first match in archive order would
// fail them. Names must match exactly, in case and in folder.
TEST(ModInspection, Loaders) {
  struct Case {
    const char* name;
    std::vector<ZipMember> members;
    std::optional<std::string> want;  // "Fabric:<id>", a loader name, or not a mod
  };
  const std::vector<Case> cases = {
      {"fabric", {{"fabric.mod.json", kFabric}}, "Fabric:sodium"},
      {"fabric wins over quilt",
       {{"quilt.mod.json", "{}"}, {"fabric.mod.json", kFabric}},
       "Fabric:sodium"},
      {"quilt before forge", {{"META-INF/mods.toml", ""}, {"quilt.mod.json", "{}"}}, "Quilt"},
      {"neoforge", {{"META-INF/neoforge.mods.toml", "x"}}, "NeoForge"},
      {"neoforge before forge",
       {{"META-INF/mods.toml", ""}, {"META-INF/neoforge.mods.toml", ""}},
       "NeoForge"},
      {"forge", {{"META-INF/mods.toml", "modLoader=\"javafml\""}}, "Forge"},
      {"mcmod.info", {{"mcmod.info", "[]"}}, "Forge"},
      {"nested fabric.mod.json does not count",
       {{"sub/fabric.mod.json", kFabric}, {"a.txt", "x"}},
       std::nullopt},
      {"capital F does not count", {{"Fabric.mod.json", kFabric}}, std::nullopt},
      {"no metadata", {{"com/x/A.class", "\xCA\xFE\xBA\xBE"}}, std::nullopt},
      {"stored fabric.mod.json", {{"fabric.mod.json", kFabric, Method::Store}}, "Fabric:sodium"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(loader_of(inspect_mod_bytes(make_zip(c.members))), c.want) << c.name;
}

TEST(ModInspection, NotAZip) {
  const std::string empty_archive = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  // A zip keeps its directory of entries at the end, so the first 40 bytes hold the start of an
  // entry but no directory to find it by.
  const std::string cases[] = {
      "", "just some text saved as a .jar\n", empty_archive,
      make_zip({{"fabric.mod.json", kFabric}}).substr(0, 40),  // truncated
  };
  for (const auto& bytes : cases) EXPECT_FALSE(inspect_mod_bytes(bytes)) << bytes.size();
}

TEST(ModInspection, FabricMetadata) {
  auto info = inspect_mod_bytes(make_zip({{"fabric.mod.json", kFabric}}));
  ASSERT_TRUE(info);
  const auto& mod = std::get<FabricMod>(*info);
  EXPECT_EQ(mod.id, "sodium");
  EXPECT_EQ(mod.name, "Sodium");
  EXPECT_EQ(mod.version, "0.5.8");
  // dump() writes the keys in the order they are held, so this also checks that the file's order
  // is kept: sorted keys would put fabricloader before minecraft.
  EXPECT_EQ(mod.depends.dump(), R"({"minecraft":">=1.20","fabricloader":"*"})");

  struct Case {
    const char* name;
    std::string json;
    std::optional<FabricMod> want;
  };
  // What the smallest accepted document gives: no name, and an empty object, not null, where
  // depends is absent.
  const FabricMod bare{"m", std::nullopt, "1", nlohmann::ordered_json::object()};
  FabricMod last_wins = bare;
  last_wins.depends = {{"minecraft", "1.21"}};
  // The depth limit counts the outer object: 126 lists inside it make 127 levels and pass, 127
  // lists make 128 and are refused. A wrong type or a repeated id refuses the whole document,
  // while a repeated key inside depends only overwrites the earlier one.
  const std::vector<Case> cases = {
      {"name null, no depends, other keys ignored",
       R"({"schemaVersion":1,"id":"m","name":null,"version":"1","entrypoints":{"main":["a"]}})",
       bare},
      {"name absent", R"( {"id":"m","version":"1"} )", bare},
      {"repeated key inside depends keeps the last",
       R"({"id":"m","version":"1","depends":{"minecraft":"1.20","minecraft":"1.21"}})", last_wins},
      {"version missing", R"({"id":"m"})", std::nullopt},
      {"numeric id", R"({"id":5,"version":"1"})", std::nullopt},
      {"depends null", R"({"id":"m","version":"1","depends":null})", std::nullopt},
      {"depends a list", R"({"id":"m","version":"1","depends":["minecraft"]})", std::nullopt},
      {"repeated id", R"({"id":"m","id":"n","version":"1"})", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"id\":\"m\",\"version\":\"1\"}", std::nullopt},
      {"text after the document", R"({"id":"m","version":"1"} trailing)", std::nullopt},
      {"invalid UTF-8", "{\"id\":\"m\xff\",\"version\":\"1\"}", std::nullopt},
      {"nested too deep",
       R"({"id":"m","version":"1","custom":)" + std::string(127, '[') + std::string(127, ']') + "}",
       std::nullopt},
      {"nested 127 levels",
       R"({"id":"m","version":"1","custom":)" + std::string(126, '[') + std::string(126, ']') + "}",
       bare},
      {"not JSON", "id = m", std::nullopt},
  };
  for (const auto& c : cases) {
    // A Forge entry beside a broken fabric.mod.json changes nothing: still not a mod.
    auto got =
        inspect_mod_bytes(make_zip({{"fabric.mod.json", c.json}, {"META-INF/mods.toml", "x"}}));
    if (!c.want) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    // Both checks are ASSERT because the comparison below reads the value; a missing one ends the
    // test here.
    ASSERT_TRUE(got) << c.name;
    ASSERT_TRUE(std::holds_alternative<FabricMod>(*got)) << c.name;
    EXPECT_EQ(std::get<FabricMod>(*got), *c.want) << c.name;
  }
}

// Flips one byte of the stored data, keeping the JSON valid, so only the CRC-32 tells.
TEST(ModInspection, CrcMismatchIsNotAMod) {
  const std::string json = R"({"id":"m","version":"1.0.0"})";
  std::string jar = make_zip({{"fabric.mod.json", json, Method::Store}, {"mcmod.info", "[]"}});
  // Shows that the jar is accepted before the change, so the refusal below can only come from the
  // altered byte. The mcmod.info beside it would give Forge if a damaged fabric.mod.json were
  // passed over.
  ASSERT_TRUE(inspect_mod_bytes(jar));
  // The version can be found in the raw archive only because the entry is stored; deflated, its
  // text would not have to appear.
  const auto at = jar.find("1.0.0");
  ASSERT_NE(at, std::string::npos);
  // Offset 4 is the last digit, so "1.0.0" becomes "1.0.1": still valid JSON of the same length.
  jar[at + 4] = '1';
  EXPECT_FALSE(inspect_mod_bytes(jar));
}

TEST(ModInspection, OverLargeMetadataIsNotAMod) {
  const std::string doc = R"({"id":"m","version":"1"})";
  // Deflate shrinks the padding to a few KiB: the archive is small, the entry is not.
  const std::string at_limit = std::string(kMaxFabricMetadataBytes - doc.size(), ' ') + doc;
  // JSON allows leading spaces, so both texts hold the same valid document and differ only by this
  // one byte past the limit.
  const std::string over = " " + at_limit;
  EXPECT_TRUE(inspect_mod_bytes(make_zip({{"fabric.mod.json", at_limit}})));
  const std::string jar = make_zip({{"fabric.mod.json", over}, {"META-INF/mods.toml", "x"}});
  EXPECT_LT(jar.size(), 64u * 1024);
  EXPECT_FALSE(inspect_mod_bytes(jar));
}

// An entry that cannot be opened counts as absent, so the next loader in order is tried. That
// differs from a fabric.mod.json that opens but is broken, which ends the inspection with no mod.
TEST(ModInspection, EntriesThatCannotBeOpenedFallBackToOtherLoaders) {
  // Bzip2 and encryption are tried only where the zip library can produce them, since the test has
  // to build such an archive first.
  if (test::zip_supports(Method::Bzip2)) {
    EXPECT_EQ(loader_of(inspect_mod_bytes(make_zip(
                  {{"fabric.mod.json", kFabric, Method::Bzip2}, {"META-INF/mods.toml", "x"}}))),
              "Forge");
  }
  if (test::zip_supports_encryption()) {
    ZipMember secret{"fabric.mod.json", kFabric};
    secret.password = "pw";
    EXPECT_EQ(loader_of(inspect_mod_bytes(make_zip({secret, {"quilt.mod.json", "{}"}}))), "Quilt");
    EXPECT_FALSE(inspect_mod_bytes(make_zip({secret})));
  }
}

namespace fs = std::filesystem;

TEST(ModInspection, FileOnDiskGivesTheSameResultAsItsBytes) {
  test::HomeSandbox sandbox;
  const fs::path dir = sandbox.home() / "jars";
  const std::vector<std::pair<const char*, std::string>> jars = {
      {"fabric.jar", make_zip({{"fabric.mod.json", kFabric}})},
      {"forge.jar", make_zip({{"mcmod.info", "[]"}})},
      {"broken.jar", make_zip({{"fabric.mod.json", "{"}, {"mcmod.info", "[]"}})},
      {"text.jar", "just text\n"},
      {"empty.jar", ""},
  };
  for (const auto& [name, bytes] : jars) {
    test::write_file(dir / name, bytes);
    EXPECT_EQ(loader_of(inspect_mod_file(dir / name)), loader_of(inspect_mod_bytes(bytes))) << name;
  }
  // The loop compares two results with each other and would pass if both were empty, so one
  // expected value is fixed here.
  EXPECT_EQ(loader_of(inspect_mod_file(dir / "fabric.jar")), "Fabric:sodium");
  EXPECT_FALSE(inspect_mod_file(dir / "missing.jar"));
  EXPECT_FALSE(inspect_mod_file(dir));  // a folder
}

TEST(ModInspection, ListJars) {
  test::HomeSandbox sandbox;
  const fs::path dir = sandbox.home() / "mods";
  // The extension matches in any case, and something must stand before it: "..jar" counts, ".jar"
  // does not.
  for (const char* name : {"b.jar", "A.jar", "c.txt", ".jar", ".hidden.jar", "a.b.JAR", "x.Jar",
                           "x.jar.zip", "x.ja", "..jar"})
    test::write_file(dir / name, "x");
  fs::create_directories(dir / "sub.jar");
  // A link is judged by its target: z.jar leads to a file and is listed, while y.jar leads nowhere
  // and w.jar to a folder, and both are left out.
  fs::create_symlink("A.jar", dir / "z.jar");
  fs::create_symlink("nowhere.jar", dir / "y.jar");
  fs::create_symlink("sub.jar", dir / "w.jar");
  std::vector<std::string> names;
  for (const auto& p : list_jars(dir)) {
    EXPECT_EQ(p.parent_path(), dir);
    names.push_back(p.filename().string());
  }
  // The order is by byte value, upper case before lower: "A.jar" comes before "a.b.JAR", where an
  // order ignoring case would swap them.
  EXPECT_EQ(names, (std::vector<std::string>{"..jar", ".hidden.jar", "A.jar", "a.b.JAR", "b.jar",
                                             "x.Jar", "z.jar"}));
  EXPECT_TRUE(list_jars(sandbox.home() / "missing").empty());
  EXPECT_TRUE(list_jars(dir / "b.jar").empty());  // not a folder
}

// A step of the folder's reading that fails (not one entry) is passed over; one that keeps
// failing ends the listing with what was found.
TEST(ModInspection, ListJarsSkipsAFailedStep) {
  test::HomeSandbox sandbox;
  const fs::path dir = sandbox.home() / "mods";
  for (const char* name : {"a.jar", "b.jar", "c.jar"}) test::write_file(dir / name, "x");
  using Kind = FolderStep::Kind;
  struct Case {
    std::vector<FolderStep> steps;  // then failed steps for ever
    std::vector<std::string> listed;
  };
  // In the first case b.jar is read before a.jar, yet a.jar is listed first, so sorting comes
  // after reading. The last case has no end step: it finishes only because the listing gives up on
  // repeated failures.
  const Case cases[] = {
      {{{Kind::entry, "b.jar"}, {Kind::failed, ""}, {Kind::entry, "a.jar"}, {Kind::end, ""}},
       {"a.jar", "b.jar"}},
      {{{Kind::failed, ""}, {Kind::failed, ""}, {Kind::entry, "c.jar"}, {Kind::end, ""}},
       {"c.jar"}},
      {{{Kind::entry, "a.jar"}}, {"a.jar"}},
  };
  for (const auto& c : cases) {
    std::size_t at = 0;
    std::vector<std::string> names;
    // Once the script is used up, each further call reports a failure, so a listing that retried
    // without limit would never return.
    const auto next = [&] {
      return at < c.steps.size() ? c.steps[at++] : FolderStep{Kind::failed, ""};
    };
    for (const auto& p : list_jars(dir, next)) names.push_back(p.filename().string());
    EXPECT_EQ(names, c.listed);
  }
}

}  // namespace
}  // namespace tavrin
