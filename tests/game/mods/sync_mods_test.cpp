/*
 * Checks how the game's mods folder is brought in line with the catalogue and the player's own
 * jars. Two tests exercise single steps, choosing the mods to install and refusing file names. The
 * others run sync_mods against a local HTTP server: a test fills the manifest and the personal
 * folder, syncs once or more, then examines the resulting names, the returned error, the progress
 * reports or the server's request count. The fixture holds the folders, manifest and progress
 * list, so several syncs within one test build on each other's results.
 */
#include "game/mods/sync_mods.h"
#include "game/download/target_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/french_locale.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "fixtures/zip_builder.h"
#include "game/download/download.h"
#include "game/mods/jar_replacement.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

std::string sha512_hex(const std::string& bytes) {
  DownloadHasher h(FileHash::Kind::Sha512);
  h.update(bytes);
  return h.finish_hex();
}

// The closing brace is added last so that the optional dependency can go in before it: id "mine"
// with ">=1.21" gives {"id":"mine","version":"1.0","depends":{"minecraft":">=1.21"}}. With an
// empty second argument there is no depends entry at all.
std::string fabric_jar(const std::string& id, const std::string& minecraft = "") {
  std::string json = R"({"id":")" + id + R"(","version":"1.0")";
  if (!minecraft.empty()) json += R"(,"depends":{"minecraft":")" + minecraft + R"("})";
  return test::make_zip({{"fabric.mod.json", json + "}"}});
}

// Leaves the mod's file unset, which is enough for wanted_mods; tests that sync must fill it in,
// as served() does.
Mod mod(const std::string& id, bool available = true, bool hidden = false,
        std::vector<std::string> requires_ = {}) {
  Mod m;
  m.id = id;
  m.name = id;
  m.available = available;
  m.hidden = hidden;
  m.requires_ = std::move(requires_);
  return m;
}

std::vector<std::string> ids(const std::vector<const Mod*>& mods) {
  std::vector<std::string> out;
  for (const Mod* m : mods) out.push_back(m->id);
  return out;
}

TEST(WantedMods, DepthFirstFromTheRoots) {
  Manifest m;
  m.mods = {mod("a", true, false, {"c", "d"}), mod("b"), mod("c"), mod("d")};
  // The order is that of a last-in, first-out stack: roots a and b are pushed, b comes off first,
  // then a, whose requirements c and d are pushed and come off as d, c.
  EXPECT_EQ(ids(wanted_mods(m, {"a", "b"})), (std::vector<std::string>{"b", "a", "d", "c"}));

  // Hidden or unavailable mods are no roots, but come along when required; unknown ids and
  // cycles end quietly.
  m.mods = {mod("lib", false, true, {"ghost", "app"}), mod("app", true, false, {"lib"}),
            mod("hidden", true, true), mod("gone", false)};
  // Only app is a root. It brings in lib, whose own requirements add nothing: ghost is not in the
  // manifest and app has already been taken.
  EXPECT_EQ(ids(wanted_mods(m, {"app", "hidden", "gone", "ghost"})),
            (std::vector<std::string>{"app", "lib"}));
  EXPECT_TRUE(wanted_mods(m, {}).empty());
  // The first mod of a repeated id is the one taken.
  m.mods = {mod("x"), mod("x", true, false, {"y"}), mod("y")};
  // The second x requires y, so a y in the result would show that the wrong entry had been used.
  EXPECT_EQ(ids(wanted_mods(m, {"x"})), (std::vector<std::string>{"x"}));
}

TEST(WantedMods, UnsafeFileNames) {
  // The explicit length 6 keeps the zero byte inside the last name (x, zero, then ".jar"); built
  // from the plain literal, the string would end after "x".
  for (const std::string& bad :
       std::vector<std::string>{"../x.jar", "a/b.jar", "a\\b.jar", ".hidden.jar", "", "..",
                                "/x.jar", std::string("x\0.jar", 6)})
    EXPECT_TRUE(unsafe_mod_file_name(bad)) << bad;
  // The rule concerns path safety, not file type: a colon, a missing extension, an upper-case one
  // and a non-ASCII letter all pass.
  for (const std::string good : {"a:b.jar", "sodium.jar", "notes", "x.JAR", "é.jar"})
    EXPECT_FALSE(unsafe_mod_file_name(good)) << good;
}

class SyncMods : public ::testing::Test {
 protected:
  SyncMods() : paths(*data_paths()) {
    manifest.minecraft.version = "1.21.1";
    client = http::Client();
  }

  // A catalogue mod served at /mods/<filename>.
  Mod served(const std::string& id, const std::string& filename, const std::string& bytes,
             std::vector<std::string> requires_ = {}) {
    Mod m = mod(id, true, false, std::move(requires_));
    server.serve("/mods/" + filename, bytes);
    // Digest and size are computed from the very bytes being served, so a download verifies unless
    // a test alters one of these fields afterwards.
    m.file = ModFile{filename, server.url("/mods/" + filename), sha512_hex(bytes), bytes.size()};
    return m;
  }

  Outcome<void> run(const std::set<std::string>& enabled,
                    const std::vector<std::string>& disabled = {}) {
    // Clearing first means progress describes the latest run only, which lets a test compare the
    // whole list after a second sync.
    progress.clear();
    return sync_mods(manifest, enabled, disabled, {client, targets}, paths, replacements,
                     [this](const InstallProgress& p) { progress.push_back(p); });
  }

  // Lists folders as well as files. With the error_code overload, a missing mods folder yields an
  // empty set instead of an exception.
  Names game_mods() {
    Names out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(paths.mods, ec))
      out.insert(e.path().filename().string());
    return out;
  }

  // Members are constructed in declaration order, so the sandbox exists before the constructor
  // calls data_paths() for paths. Keep it declared ahead of paths.
  test::HomeSandbox sandbox;
  test::HttpServer server;
  DataPaths paths;
  Manifest manifest;
  http::Client client;
  TargetRegistry targets;
  ReplacementsInFlight replacements;
  std::vector<InstallProgress> progress;
};

TEST_F(SyncMods, InstallsTheClosureAndTheCompatiblePersonalJars) {
  // Built once: a zip records the time it was made.
  const std::string sodium = fabric_jar("sodium"), mine = fabric_jar("mine", ">=1.21");
  manifest.mods = {served("sodium", "sodium.jar", sodium, {"fabric-api"}),
                   served("fabric-api", "fabric-api.jar", fabric_jar("fabric-api")),
                   served("extra", "extra.jar", fabric_jar("extra"))};
  // Being hidden, fabric-api cannot be a root; it reaches the game only because sodium requires
  // it. The mod extra is neither enabled nor required, so it must stay out.
  manifest.mods[1].hidden = true;
  // Only mine.jar and UPPER.JAR should be copied. off.jar is switched off, the text, Forge and
  // Quilt files carry no fabric.mod.json, and old.jar asks for 1.20.4 while the manifest says
  // 1.21.1.
  const std::vector<std::pair<std::string, std::string>> personal = {
      {"mine.jar", mine},
      {"UPPER.JAR", fabric_jar("upper")},
      {"off.jar", fabric_jar("off")},
      {"text.jar", "not a zip"},
      {"forge.jar", test::make_zip({{"META-INF/mods.toml", "x"}})},
      {"quilt.jar", test::make_zip({{"quilt.mod.json", "{}"}})},
      {"old.jar", fabric_jar("old", "1.20.4")},
      {"sodium.jar", fabric_jar("my-sodium")},     // same file name as a catalogue jar
      {"api-copy.jar", fabric_jar("fabric-api")},  // same Fabric id as a catalogue jar
  };
  for (const auto& [name, bytes] : personal) test::write_file(paths.personal_mods / name, bytes);
  test::write_file(paths.mods / "stale.jar", "old");
  test::write_file(paths.mods / "notes.txt", "keep");
  test::write_file(paths.mods / "Old.JAR", "keep");
  fs::create_directories(paths.mods / "config");

  ::testing::internal::CaptureStderr();
  auto done = run({"sodium"}, {"off.jar"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done) << done.error().message();
  // A jar goes whatever the case of its extension: it may be a personal mod now removed.
  EXPECT_EQ(game_mods(), (Names{"sodium.jar", "fabric-api.jar", "mine.jar", "UPPER.JAR",
                                "notes.txt", "config"}));
  EXPECT_TRUE(test::read_file(paths.mods / "sodium.jar") == sodium);
  EXPECT_TRUE(test::read_file(paths.mods / "mine.jar") == mine);
  // Messages come in file name order, not in the order the jars were written. Only clashes with
  // the catalogue are reported; the other jars left out produce no message.
  EXPECT_EQ(err,
            "[mods] api-copy.jar ignoré : déjà fourni par le catalogue Tavrin\n"
            "[mods] sodium.jar ignoré : déjà fourni par le catalogue Tavrin\n");
  ASSERT_FALSE(progress.empty());
  // The total of 2 counts sodium and fabric-api; the personal jars copied in the same run are not
  // part of it.
  EXPECT_EQ(progress.front(), (InstallProgress{"mods", 0, 2}));
  EXPECT_EQ(progress.back(), (InstallProgress{"mods", 2, 2}));

  // Again with nothing enabled: the catalogue jars go, the personal copies are in place again,
  // and the phase is still reported.
  fs::remove(paths.personal_mods / "mine.jar");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run({}, {"off.jar"}));
  ::testing::internal::GetCapturedStderr();
  // sodium.jar is now the player's own jar: with no catalogue mod wanted, neither its file name
  // nor the id in api-copy.jar clashes any more.
  EXPECT_EQ(game_mods(), (Names{"UPPER.JAR", "notes.txt", "config", "sodium.jar", "api-copy.jar"}));
  EXPECT_EQ(progress, (std::vector<InstallProgress>{{"mods", 0, 0}}));
}

// A personal jar switched off or removed leaves the game, whatever the case of its extension
// and whatever the process locale.
TEST_F(SyncMods, APersonalJarLeavesWhateverTheCaseOfItsExtension) {
  // The bytes C3 89 are a capital E with an acute accent in UTF-8, giving a name outside ASCII
  // whose extension is also in upper case.
  const Names jars = {"\xC3\x89moi.JAR", "Mixed.Jar", "low.jar"};
  // Each pass goes through all on, two off, all on again, then two deleted. An ASSERT inside the
  // lambda leaves only the lambda, not the test.
  auto check = [&] {
    // Rewriting every jar restores the two that the previous pass deleted. All three share the id
    // "m" and are still all expected in the game, so a shared id between personal jars excludes
    // none of them.
    for (const auto& name : jars) test::write_file(paths.personal_mods / name, fabric_jar("m"));
    ASSERT_TRUE(run({}));
    EXPECT_EQ(game_mods(), jars);
    ASSERT_TRUE(run({}, {"\xC3\x89moi.JAR", "Mixed.Jar"}));
    EXPECT_EQ(game_mods(), Names{"low.jar"});
    ASSERT_TRUE(run({}));
    EXPECT_EQ(game_mods(), jars);
    fs::remove(paths.personal_mods / "\xC3\x89moi.JAR");
    fs::remove(paths.personal_mods / "Mixed.Jar");
    ASSERT_TRUE(run({}));
    EXPECT_EQ(game_mods(), Names{"low.jar"});
  };
  check();
  for (const char* locale : test::kFrenchLocales) {
    SCOPED_TRACE(locale);
    test::FrenchLocale french(locale);
    // The skip ends the whole test at the first locale that cannot be activated, but the check
    // under the initial locale has already run by then.
    if (!french.active()) GTEST_SKIP() << french.error();
    fs::remove_all(paths.mods);
    check();
  }
}

// An update cut short between the new jar's arrival and the old one's removal puts only the
// new one into the game.
TEST_F(SyncMods, AnUpdateCutShortAddsNoSecondCopy) {
  const std::string jar = fabric_jar("m");
  test::write_file(paths.personal_mods / "old.jar", jar);
  test::write_file(paths.personal_mods / "new.jar", jar);
  // The note records that new.jar replaces old.jar, with the size and digest expected of it. The
  // new.jar on disk matches both, so the sync can treat it as arrived and drop the old file.
  ASSERT_TRUE(begin_replacement(paths.personal_mods, "new.jar",
                                {"old.jar", NewJar{jar.size(), sha512_hex(jar)}}));
  ASSERT_TRUE(run({}));
  EXPECT_EQ(game_mods(), Names{"new.jar"});
  EXPECT_FALSE(fs::exists(paths.personal_mods / "old.jar"));
  // Its note stays for a listing, which takes the switched-off list along.
  EXPECT_TRUE(fs::exists(replacement_note(paths.personal_mods, "new.jar")));
}

// The temporary files of copies cut short (by a crash) go at the next launch; other names stay.
TEST_F(SyncMods, TemporariesOfInterruptedCopiesGo) {
  // Both names are a jar name in either case, then a dot, digits, a dash, digits and ".tmp". Each
  // name in kept breaks one part: no jar name, no numbers, no dash, a letter for a digit, or a
  // further suffix.
  const Names stale = {"a.jar.4242-0.tmp", "B.JAR.7-13.tmp"};
  const Names kept = {"notes.tmp",     "a.jar.tmp",         "a.jar.12.tmp",
                      "a.jar.1-x.tmp", "a.jar.1-2.tmp.old", ".1-2.tmp"};
  for (const auto& name : stale) test::write_file(paths.mods / name, "cut");
  for (const auto& name : kept) test::write_file(paths.mods / name, "keep");
  ASSERT_TRUE(run({}));
  EXPECT_EQ(game_mods(), kept);
}

TEST_F(SyncMods, AJarAlreadyInPlaceIsNotFetchedAgain) {
  manifest.mods = {served("a", "a.jar", fabric_jar("a"))};
  ASSERT_TRUE(run({"a"}));
  ASSERT_TRUE(run({"a"}));
  EXPECT_EQ(server.count("/mods/a.jar"), 1u);
}

TEST_F(SyncMods, UnsafeNamesFailBeforeAnythingChanges) {
  for (const std::string& bad : std::vector<std::string>{
           "../x.jar", "a/b.jar", "a\\b.jar", ".hidden.jar", "", std::string("x\0.jar", 6)}) {
    // A valid mod accompanies the bad one: since the request count must not move, every name has
    // to be checked before the first download, not as each mod's turn comes.
    manifest.mods = {served("ok", "ok.jar", fabric_jar("ok")), mod("bad")};
    manifest.mods[1].file = ModFile{bad, server.url("/mods/ok.jar"), "00", 1};
    test::write_file(paths.mods / "stale.jar", "old");
    const auto before = server.requests().size();
    auto done = run({"ok", "bad"});
    ASSERT_FALSE(done) << bad;
    EXPECT_EQ(done.error().message(),
              "Données de version invalides : nom de fichier de mod invalide.");
    EXPECT_TRUE(fs::exists(paths.mods / "stale.jar")) << bad;
    EXPECT_EQ(server.requests().size(), before) << bad;
    EXPECT_TRUE(progress.empty());
  }
}

TEST_F(SyncMods, ADigestMismatchFailsTheLaunch) {
  manifest.mods = {served("a", "a.jar", fabric_jar("a"))};
  // 128 hex digits is the proper length for SHA-512, so the digest is well formed and the failure
  // comes from the comparison with the downloaded bytes.
  manifest.mods[0].file->sha512 = std::string(128, '0');
  auto done = run({"a"});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::Corrupted);
  EXPECT_FALSE(fs::exists(paths.mods / "a.jar"));
}

TEST_F(SyncMods, AFolderNamedLikeAStaleJarFailsWithIo) {
  // The folder's name ends in .jar, so it counts as stale, unlike the config folder that an
  // earlier test expects to survive. The sync must report it rather than delete it.
  fs::create_directories(paths.mods / "folder.jar");
  auto done = run({});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::Io);
}

// The player may remove a personal mod (or its update take the old file away) while the
// catalogue mods download: the launch goes on without it. Another file gone still fails it.
TEST_F(SyncMods, WhatGoesDuringTheDownloads) {
  struct Case {
    const char* what;
    std::function<void(const DataPaths&)> meanwhile;
    bool launches;
  };
  const Case cases[] = {
      {"a personal jar removed", [](const DataPaths& p) { fs::remove(p.personal_mods / "a.jar"); },
       true},
      {"the game's mods folder removed", [](const DataPaths& p) { fs::remove_all(p.mods); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(paths.mods);
    test::write_file(paths.personal_mods / "a.jar", fabric_jar("a"));
    test::write_file(paths.personal_mods / "b.jar", fabric_jar("b"));
    bool reached = false;
    // Calls sync_mods directly because run() only records progress, whereas here the callback has
    // to change the disk partway through.
    auto done = sync_mods(manifest, {}, {}, {client, targets}, paths, replacements,
                          [&](const InstallProgress&) {
                            // std::exchange returns the previous value, so the change happens at
                            // the first report only, however many follow.
                            if (!std::exchange(reached, true)) c.meanwhile(paths);
                          });
    // Without this check, a sync that never reported progress would skip the change and the case
    // would prove nothing.
    ASSERT_TRUE(reached);
    if (!c.launches) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().kind(), Error::Kind::Io);
      continue;
    }
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(game_mods(), Names{"b.jar"});
  }
}

}  // namespace
}  // namespace tavrin
