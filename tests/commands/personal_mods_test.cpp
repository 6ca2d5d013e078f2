/*
 * Runs the commands that list, update, switch and remove personal mods on a real mods folder, with
 * a fake Modrinth behind them. A listing identifies the jars by their SHA-512 digests in one
 * request, then asks for updates of the outdated ones. An update downloads the new file, deletes
 * the old one and hands its place in the switched-off list to the new name, which is listed in
 * advance while the download runs. Tests that need something to happen in between put it in the
 * server's download handler, which runs while the update waits for its answer.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <ctime>
#include <future>
#include <set>

#include "commands/modrinth_fixture.h"
#include "fixtures/eventually.h"
#include "fixtures/zip_builder.h"
#include "game/mods/jar_replacement.h"
#include "game/mods/sync_mods.h"

namespace tavrin {
namespace {
namespace fs = std::filesystem;

std::string fabric_jar(const std::string& metadata) {
  return test::make_zip({{"fabric.mod.json", metadata}, {"x/Main.class", "code"}});
}

// Its range >=1.21 admits the server's 1.21.1, so this jar is listed as "ok".
const std::string kFabric =
    fabric_jar(R"({"schemaVersion":1,"id":"bmod","name":"B Mod","version":"2.0",)"
               R"("depends":{"minecraft":">=1.21","fabricloader":"*"}})");
// Without fabric.mod.json the jar is listed with the loader status "Forge", a null version and a
// name taken from its filename.
const std::string kForge = test::make_zip({{"META-INF/mods.toml", "modLoader=\"javafml\""}});
// ~1.20.1 stays within 1.20, so 1.21.1 makes this jar outdated, and the listing shows it as built
// for 1.20.1.
const std::string kOld =
    fabric_jar(R"({"id":"old","version":"1.0","depends":{"minecraft":"~1.20.1"}})");
// The requirement is a list of versions here; the listing shows the first, 1.19, as what the jar
// was built for.
const std::string kOldUnknown =
    fabric_jar(R"({"id":"lost","version":"0.1","depends":{"minecraft":["1.19","1.20"]}})");

using Names = std::set<std::string>;

// A set, because directory iteration has no defined order. The implicit conversion from a path to
// std::string exists only on platforms whose native paths are narrow strings.
Names names_in(const fs::path& dir) {
  Names names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

class PersonalMods : public test::ModrinthCommands {
 protected:
  // Replaces the whole list directly in the state, without going through a command, so tests can
  // set up duplicates or names that have no file.
  void disable(std::vector<std::string> names) {
    (void)state->modify([&](Stored& s) { s.disabled_personal_mods = std::move(names); });
  }
  // Reads the list in memory, while stored_file reads what was saved to disk. An update can
  // succeed in one and fail in the other, so some tests check both.
  std::vector<std::string> disabled() { return state->snapshot().disabled_personal_mods; }
  std::string stored_file() { return test::read_file(home.data_root() / "launcher.json"); }
};

TEST_F(PersonalMods, ListsRecognisedJarsWithStatusAndProject) {
  // a.txt holds a valid mod but lacks the extension, and c.jar has the extension but is no
  // archive: neither may be listed. The name gone.jar in the disabled list must not produce an
  // entry either.
  test::write_file(mods() / "b.jar", kFabric);
  test::write_file(mods() / "a.txt", kFabric);
  test::write_file(mods() / "c.jar", "not a zip");
  test::write_file(mods() / "A.jar", kForge);
  fake.publish({.id = "b1", .project_id = "PB", .files = {{"b.jar", kFabric}}});
  fake.publish({.id = "f1", .project_id = "PF", .files = {{"A.jar", kForge}}});
  disable({"b.jar", "gone.jar"});

  auto a = call("list_personal_mods");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json,
            R"([{"id":"A.jar","name":"A","version":null,"filename":"A.jar","source":null,)"
            R"("projectId":"PF","enabled":true,"status":{"kind":"loader","loader":"Forge"}},)"
            R"({"id":"b.jar","name":"B Mod","version":"2.0","filename":"b.jar","source":null,)"
            R"("projectId":"PB","enabled":false,"status":{"kind":"ok"}}])");
  // The digests follow the order of the listing, A.jar before b.jar, and travel together in one
  // request.
  auto lookups = fake.requests_to("/v2/version_files");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].body, R"({"hashes":[")" + test::FakeModrinth::digest(kForge) + R"(",")" +
                                 test::FakeModrinth::digest(kFabric) +
                                 R"("],"algorithm":"sha512"})");
  // No mod is outdated: no update lookup.
  EXPECT_TRUE(fake.requests_to("/v2/version_files/update").empty());
  EXPECT_TRUE(err.empty()) << err;
}

TEST_F(PersonalMods, AListingAgainSeesTheJarsReplacedSinceTheLastOne) {
  test::write_file(mods() / "b.jar", kFabric);
  test::write_file(mods() / "o.jar", kOld);
  // Setting a write time counts on POSIX systems as a change to the file made now, which is why a
  // real wait follows although the files look an hour old.
  for (const char* name : {"b.jar", "o.jar"})
    fs::last_write_time(mods() / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  // The jar cache trusts a file changed two seconds ago or more.
  const std::time_t changed = std::time(nullptr);
  ASSERT_TRUE(test::eventually([&] { return std::time(nullptr) >= changed + 2; },
                               std::chrono::seconds(10), std::chrono::milliseconds(50)));
  ASSERT_TRUE(call("list_personal_mods").ok);
  // o.jar replaced by a rename, b.jar removed: the listing reads the new file, forgets the old.
  test::write_file(mods() / "o.jar.new", kOldUnknown);
  // The rename puts a different file under the same name in one step, so a result cached for the
  // old o.jar must not be reused. A stale one would show version 1.0 instead of 0.1.
  fs::rename(mods() / "o.jar.new", mods() / "o.jar");
  fs::remove(mods() / "b.jar");
  auto a = call("list_personal_mods");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(nlohmann::json::parse(a.json)[0]["version"], "0.1") << a.json;
  auto lookups = fake.requests_to("/v2/version_files");
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_EQ(lookups[1].body, R"({"hashes":[")" + test::FakeModrinth::digest(kOldUnknown) +
                                 R"("],"algorithm":"sha512"})");
  // The entry of the removed b.jar has to leave the cache; otherwise two would remain.
  EXPECT_EQ(ctx->jars.size(), 1u);
}

TEST_F(PersonalMods, OutdatedModsAskForUpdatesOnly) {
  test::write_file(mods() / "old.jar", kOld);
  test::write_file(mods() / "lost.jar", kOldUnknown);
  test::write_file(mods() / "ok.jar", kFabric);
  // The Forge jar gives no name of its own, and both .jar endings are stripped, which leaves "x".
  test::write_file(mods() / "x.jar.jar", kForge);
  fake.publish({.id = "o-new", .project_id = "PO", .number = "1.1.0", .files = {{"n.jar", "new"}}});
  auto old = test::FakeVersion{.id = "o-old", .project_id = "PO", .files = {{"old.jar", kOld}}};
  // Restricts the installed build to the old game version, so the lookup for 1.21.1 has to find
  // o-new instead of the file already there.
  old.game_versions = {"1.20.1"};
  fake.publish(old);
  // A newer version of an "ok" mod is never offered as an update.
  fake.publish({.id = "b2", .project_id = "PB", .files = {{"b2.jar", "b2"}}});
  fake.publish({.id = "b1", .project_id = "PB", .files = {{"ok.jar", kFabric}}});

  auto a = call("list_personal_mods");
  ASSERT_TRUE(a.ok) << a.json;
  // ordered_json keeps the keys in the order of the reply. The plain json type sorts them, so the
  // dumps below would start with builtFor instead of kind.
  const auto v = nlohmann::ordered_json::parse(a.json);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0]["id"], "lost.jar");
  EXPECT_EQ(v[0]["status"].dump(), R"({"kind":"outdated","builtFor":"1.19"})");
  EXPECT_TRUE(v[0]["projectId"].is_null());
  EXPECT_EQ(v[1]["id"], "ok.jar");
  EXPECT_EQ(v[1]["status"].dump(), R"({"kind":"ok"})");
  EXPECT_EQ(v[2]["id"], "old.jar");
  EXPECT_EQ(v[2]["projectId"], "PO");
  EXPECT_EQ(v[2]["status"].dump(), R"({"kind":"update","builtFor":"1.20.1","version":"1.1.0"})");
  EXPECT_EQ(v[3]["name"], "x");

  auto updates = fake.requests_to("/v2/version_files/update");
  ASSERT_EQ(updates.size(), 1u);
  // Just the two outdated jars are asked about, in listing order; the "ok" mod and the Forge one
  // are left out. lost.jar is asked about although no project was found for it.
  EXPECT_EQ(updates[0].body, R"({"hashes":[")" + test::FakeModrinth::digest(kOldUnknown) +
                                 R"(",")" + test::FakeModrinth::digest(kOld) +
                                 R"("],"algorithm":"sha512","loaders":["fabric"],)"
                                 R"("game_versions":["1.21.1"]})");
  EXPECT_EQ(updates[0].header("Content-Type"), "application/json");
}

TEST_F(PersonalMods, AnUnreachableModrinthOnlyWritesItsLines) {
  test::write_file(mods() / "old.jar", kOld);
  // Nothing is expected to listen on this local port, so the connection itself fails and no HTTP
  // status comes back.
  ctx->modrinth.api = "http://127.0.0.1:1/v2";
  auto a = call("list_personal_mods");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(
      a.json,
      R"([{"id":"old.jar","name":"old","version":"1.0","filename":"old.jar","source":null,)"
      R"("projectId":null,"enabled":true,"status":{"kind":"outdated","builtFor":"1.20.1"}}])");
  // Two lines, because a failed identification does not stop the later update lookup. The listing
  // still succeeds with what the jar itself says, only without a project.
  EXPECT_EQ(err,
            "[mods] Modrinth injoignable pour identifier les mods : Erreur réseau : error sending "
            "request for url (http://127.0.0.1:1/v2/version_files)\n"
            "[mods] Modrinth injoignable pour les mises à jour : Erreur réseau : error sending "
            "request for url (http://127.0.0.1:1/v2/version_files/update)\n");

  // An empty folder lists nothing, and still asks with no hash.
  ctx->modrinth = fake.endpoints();
  // The folder itself is removed, not just emptied, and the listing must cope with that. Index 0
  // below is this call's request, as the earlier ones went to the other address.
  fs::remove_all(mods());
  auto empty = call("list_personal_mods");
  EXPECT_EQ(empty.json, "[]");
  EXPECT_EQ(fake.requests_to("/v2/version_files").at(0).body,
            R"({"hashes":[],"algorithm":"sha512"})");
}

class UpdatePersonalMod : public PersonalMods {
 protected:
  test::Answer update(const std::string& id) {
    return call("update_personal_mod", nlohmann::json({{"id", id}}).dump());
  }
  // Offers `file` as the update of `current` (both of project P).
  void offer(const std::string& current, test::FakeFile file) {
    // The version id "new" becomes part of the download path, so a file named new.jar is fetched
    // from /files/new/new.jar, the path the handlers below take over. The installed build matches
    // by its content, not by its filename "x", and is limited to 1.20.1 so that it cannot be its
    // own update.
    fake.publish({.id = "new", .project_id = "P", .files = {std::move(file)}});
    auto installed = test::FakeVersion{.id = "cur", .project_id = "P", .files = {{"x", current}}};
    installed.game_versions = {"1.20.1"};
    fake.publish(installed);
  }
};

TEST_F(UpdatePersonalMod, ARenamedModKeepsItsPlaceAmongTheDisabled) {
  test::write_file(mods() / "old.jar", kOld);
  offer(kOld, {"old-1.1.jar", "new bytes"});
  // old.jar is listed twice on purpose: x, old, y, old must become x, old-1.1, y, with the second
  // entry dropped rather than renamed too.
  disable({"x.jar", "old.jar", "y.jar", "old.jar"});
  auto a = update("old.jar");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, "null");
  EXPECT_FALSE(fs::exists(mods() / "old.jar"));
  EXPECT_EQ(test::read_file(mods() / "old-1.1.jar"), "new bytes");
  // Once, in the place of the first.
  EXPECT_EQ(disabled(), (std::vector<std::string>{"x.jar", "old-1.1.jar", "y.jar"}));
  EXPECT_NE(stored_file().find("old-1.1.jar"), std::string::npos);
  EXPECT_EQ(fake.requests_to("/v2/version_files/update").at(0).body,
            R"({"hashes":[")" + test::FakeModrinth::digest(kOld) +
                R"("],"algorithm":"sha512","loaders":["fabric"],"game_versions":["1.21.1"]})");
}

TEST_F(UpdatePersonalMod, TheSameNameIsReplacedInPlace) {
  test::write_file(mods() / "same.jar", kOld);
  offer(kOld, {"same.jar", "the new build"});
  disable({"other.jar"});
  // Removes the saved settings, so finding the file again at the end proves that this update wrote
  // it.
  fs::remove(home.data_root() / "launcher.json");
  auto a = update("same.jar");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(test::read_file(mods() / "same.jar"), "the new build");
  EXPECT_EQ(disabled(), std::vector<std::string>{"other.jar"});
  // Saved although nothing was renamed.
  EXPECT_NE(stored_file().find("other.jar"), std::string::npos);
}

TEST_F(UpdatePersonalMod, FailuresLeaveTheModAsItWas) {
  test::write_file(mods() / "m.jar", kOld);
  const std::string update_url = fake.api() + "/version_files/update";
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  // Three outcomes must stay apart: an error status names its URL, a body of the wrong type is a
  // decoding error, and a well-formed answer without a usable version says that the mod has no
  // build for the server yet. A version with an empty list of files counts as that last case.
  const Case cases[] = {
      {404, "{}",
       "Erreur réseau : HTTP status client error (404 Not Found) for url (" + update_url + ")"},
      {500, "{}",
       "Erreur réseau : HTTP status server error (500 Internal Server Error) for url (" +
           update_url + ")"},
      {200, "[]", "Erreur réseau : error decoding response body"},
      {200, "{}", "Ce mod n'existe pas encore pour la version du serveur."},
      {200,
       R"({"0000":{"project_id":"P","version_number":"2","version_type":"release","files":[]}})",
       "Ce mod n'existe pas encore pour la version du serveur."},
  };
  disable({"m.jar"});
  for (const auto& c : cases) {
    fake.server().serve("/v2/version_files/update", c.body, c.status, "application/json");
    EXPECT_EQ(update("m.jar").text(), c.text) << c.status << c.body;
  }
  EXPECT_EQ(test::read_file(mods() / "m.jar"), kOld);
  EXPECT_EQ(disabled(), std::vector<std::string>{"m.jar"});

  // A refused name or a missing file must fail before Modrinth is contacted, since the lookup
  // needs the digest of the file on disk. The unchanged count shows that nothing was sent.
  const std::size_t before = fake.server().requests().size();
  EXPECT_EQ(update("../m.jar").text(), "« ../m.jar » n'est pas un mod Minecraft (.jar).");
  EXPECT_EQ(update(".m.jar").text(), "« .m.jar » n'est pas un mod Minecraft (.jar).");
  EXPECT_EQ(update("absent.jar").text(), "Erreur disque : No such file or directory (os error 2)");
  EXPECT_EQ(fake.server().requests().size(), before);
}

TEST_F(UpdatePersonalMod, ABadDownloadKeepsTheOldFile) {
  test::write_file(mods() / "old.jar", kOld);
  // The declared digest does not match the bytes, so the download completes but fails its check.
  offer(kOld, {.filename = "new.jar", .bytes = "new bytes", .sha512 = std::string(128, '0')});
  disable({"old.jar"});
  auto a = update("old.jar");
  EXPECT_EQ(a.text(),
            "Fichier corrompu après téléchargement : " + fake.server().url("/files/new/new.jar"));
  EXPECT_EQ(test::read_file(mods() / "old.jar"), kOld);
  EXPECT_FALSE(fs::exists(mods() / "new.jar"));
  // Neither the finished name nor the partial download may stay behind, and the new name listed in
  // advance must be taken back.
  EXPECT_FALSE(fs::exists(mods() / "new.jar.part"));
  EXPECT_EQ(disabled(), std::vector<std::string>{"old.jar"});
}

TEST_F(UpdatePersonalMod, AnOldFileThatCannotBeDeletedKeepsTheListAsItWas) {
  test::write_file(mods() / "old.jar", kOld);
  offer(kOld, {"new.jar", "new bytes"});
  disable({"old.jar"});
  // A folder takes the old file's place while the new one downloads: deleting it then fails.
  fake.server().on("*", "/files/new/new.jar", [&](const httplib::Request&, httplib::Response& res) {
    fs::remove(mods() / "old.jar");
    fs::create_directory(mods() / "old.jar");
    res.set_content("new bytes", "application/java-archive");
  });
  auto a = update("old.jar");
  // The number 21 is what Linux reports when a plain file deletion meets a folder.
  // std::filesystem::remove would delete an empty folder without complaint, so this result depends
  // on how the command deletes the old file.
  EXPECT_EQ(a.text(), "Erreur disque : Is a directory (os error 21)");
  EXPECT_EQ(test::read_file(mods() / "new.jar"), "new bytes");
  // The list still names the old file; the new one, listed before it arrived, stays off too.
  EXPECT_EQ(disabled(), (std::vector<std::string>{"old.jar", "new.jar"}));
}

TEST_F(UpdatePersonalMod, AnOldFileGoneAlreadyIsAnUpdateDone) {
  test::write_file(mods() / "old.jar", kOld);
  offer(kOld, {"new.jar", "new bytes"});
  disable({"old.jar"});
  // The old file vanishes before the update gets to delete it. A missing file is already the
  // wanted result, so it must not be an error, and the disabled entry still moves to the new name.
  fake.server().on("*", "/files/new/new.jar", [&](const httplib::Request&, httplib::Response& res) {
    fs::remove(mods() / "old.jar");
    res.set_content("new bytes", "application/java-archive");
  });
  auto a = update("old.jar");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(names_in(mods()), Names{"new.jar"});
  EXPECT_EQ(disabled(), std::vector<std::string>{"new.jar"});
}

// The page switches the mod on, or removes it, while its update downloads: the new name listed
// in advance to keep a switched-off mod off does not outlive the old name, whether the new
// file arrives or not.
TEST_F(UpdatePersonalMod, AModSwitchedOnOrRemovedMeanwhileDoesNotComeBackOff) {
  struct Case {
    const char* command;
    const char* args;
    bool download_ok;
    Names files;
  };
  // `files` is what must be left in the folder. A good download leaves new.jar even when the old
  // mod was removed meanwhile; a bad one leaves old.jar if it was merely switched on, and nothing
  // if it was removed.
  const Case cases[] = {
      {"set_personal_mod_enabled", R"({"id":"old.jar","enabled":true})", true, {"new.jar"}},
      {"set_personal_mod_enabled", R"({"id":"old.jar","enabled":true})", false, {"old.jar"}},
      {"remove_personal_mod", R"({"id":"old.jar"})", true, {"new.jar"}},
      {"remove_personal_mod", R"({"id":"old.jar"})", false, Names{}},
  };
  offer(kOld, {"new.jar", "new bytes"});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.download_ok ? ", downloaded" : ", bad download"));
    // The folder and the list are reset for each case, while the offer above stays published for
    // all four.
    fs::remove_all(mods());
    test::write_file(mods() / "old.jar", kOld);
    disable({"a.jar", "old.jar"});
    test::Answer during;
    fake.server().on(
        "*", "/files/new/new.jar", [&](const httplib::Request&, httplib::Response& res) {
          // This command runs to its end while the update is still waiting for the download. An
          // update that held a lock the command needs would block both here.
          during = harness.call(c.command, c.args);
          // Of the right size, so only its digest tells it apart.
          res.set_content(c.download_ok ? "new bytes" : "bad bytes", "application/java-archive");
        });
    auto a = update("old.jar");
    EXPECT_TRUE(during.ok) << during.json;
    EXPECT_EQ(a.ok, c.download_ok) << a.json;
    EXPECT_EQ(names_in(mods()), c.files);
    EXPECT_EQ(disabled(), std::vector<std::string>{"a.jar"});
  }
}

// On a data folder that ignores case, Sodium.jar and sodium.jar are one entry: the update lands
// on the old file's entry, which must then stay. A hard link stands for that one entry with two
// names; the download, finding the expected size there, keeps it.
TEST_F(UpdatePersonalMod, ANewNameThatIsTheOldFileKeepsIt) {
  test::write_file(mods() / "sodium.jar", kOld);
  fs::create_hard_link(mods() / "sodium.jar", mods() / "Sodium.jar");
  // Same size as the old file but different content, so reading back kOld below proves that the
  // existing entry was kept and not overwritten.
  offer(kOld, {"Sodium.jar", std::string(kOld.size(), 'x')});
  disable({"sodium.jar"});
  auto a = update("sodium.jar");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(names_in(mods()), (Names{"Sodium.jar", "sodium.jar"}));
  EXPECT_EQ(test::read_file(mods() / "Sodium.jar"), kOld);
  EXPECT_EQ(disabled(), std::vector<std::string>{"Sodium.jar"});
}

// The page lists the mods again while an update downloads, and a launch may build its mod set
// meanwhile: neither takes the update's note for a crash's leftover.
TEST_F(UpdatePersonalMod, ListingsAndLaunchesLeaveAnUpdateUnderWayAlone) {
  test::write_file(mods() / "old.jar", kOld);
  const std::string bytes = "new bytes";
  offer(kOld, {"new.jar", bytes});
  disable({"a.jar", "old.jar"});
  std::promise<void> release;
  // Shared, so that more than one request to the handler could wait on it; a plain future gives
  // its result once.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> asked{false};
  fake.server().on("*", "/files/new/new.jar", [&](const httplib::Request&, httplib::Response& res) {
    asked = true;
    // The limit keeps the server thread from hanging for good if the release never comes.
    released.wait_for(std::chrono::seconds(60));
    res.set_content(bytes, "application/java-archive");
  });
  auto updating = std::async(std::launch::async, [&] {
    return harness.call("update_personal_mod", R"({"id":"old.jar"})");
  });
  // Released before `updating` waits for the update, whatever stops the test.
  struct Release {
    std::promise<void>& p;
    // Setting a promise twice throws, and doing so in the destructor would end the program, so the
    // flag allows a single release.
    bool done = false;
    void now() { done = true, p.set_value(); }
    ~Release() {
      if (!done) p.set_value();
    }
  } releaser{release};
  // From here on the update is known to be inside its download, which is the state both looks
  // need.
  ASSERT_TRUE(test::eventually([&] { return asked.load(); }));

  // Hides the fixture's member of the same name. This one asks for no mods, so the launch's sync
  // has nothing to install and a vanished note or file would come from its tidying up.
  Manifest manifest;
  manifest.minecraft.version = "1.21.1";
  const http::Client client;
  auto look = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(call("list_personal_mods").ok);
    EXPECT_TRUE(sync_mods(manifest, {}, disabled(), {client, ctx->targets}, *data_paths(),
                          ctx->replacements, [](const InstallProgress&) {}));
    EXPECT_TRUE(fs::exists(replacement_note(mods(), "new.jar")));
    EXPECT_TRUE(fs::exists(mods() / "old.jar"));
    // Both names are listed while the update runs: old.jar because it is still there, new.jar so
    // that it stays off once it arrives. A cleanup that mistook this for a crash would drop one of
    // them.
    EXPECT_EQ(disabled(), (std::vector<std::string>{"a.jar", "old.jar", "new.jar"}));
  };
  look("while the new file downloads");
  // The folder as the download's rename leaves it, before the update removes the old file.
  test::write_file(mods() / "new.jar", bytes);
  look("once the new file is there");

  releaser.now();
  auto a = updating.get();
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(names_in(mods()), Names{"new.jar"});
  EXPECT_EQ(disabled(), (std::vector<std::string>{"a.jar", "new.jar"}));
}

TEST_F(UpdatePersonalMod, AFailedSaveIsReportedAfterTheUpdate) {
  test::write_file(mods() / "old.jar", kOld);
  offer(kOld, {"new.jar", "new bytes"});
  disable({"old.jar"});
  // A folder where the settings' temporary file should go makes the save fail. It is created after
  // disable(), so the starting list is set before saving breaks.
  fs::create_directories(home.data_root() / "launcher.json.tmp");
  auto a = update("old.jar");
  EXPECT_EQ(a.text().rfind("Impossible d'enregistrer les réglages : ", 0), 0u) << a.text();
  // The failed save comes back as the command's error, but nothing is rolled back: the new file
  // stays, and the list in memory already carries its name.
  EXPECT_EQ(test::read_file(mods() / "new.jar"), "new bytes");
  EXPECT_EQ(disabled(), std::vector<std::string>{"new.jar"});
}

}  // namespace
}  // namespace tavrin
