/*
 * Runs install_game against fake game hosts and a throwaway home, then checks the files on disk,
 * the progress events, the requests the hosts received and the errors returned. The fixture's
 * install() refills the shared event list, which phases() and total_of() then read, while
 * new_requests() reads the host log from a remembered position. Tests edit the hosts' JSON
 * documents and call publish() before installing, or use serve() to replace one reply and leave
 * the digests elsewhere as they were. Table tests build new hosts and a new home per case and call
 * install_game directly, so the fixture's events play no part there.
 */
#include "game/install/install_game.h"
#include "game/download/target_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/http_client.h"
#include "fixtures/fake_game_hosts.h"
#include "fixtures/home_sandbox.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::FakeGameHosts;

// Every regular file and link under `root`, relative, links not followed; and the empty folders.
struct Tree {
  std::set<std::string> entries;
  std::set<std::string> empty_dirs;
};
// An iteration error ends the walk without a report and returns what was gathered so far; a
// missing root gives an empty Tree. Comparing with a non-empty expected set then fails in the test
// itself.
Tree tree_of(const fs::path& root) {
  Tree t;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Works on the path text alone. fs::relative would resolve links and give the name of a link's
    // target instead of its own.
    const std::string rel = it->path().lexically_relative(root).string();
    // is_directory() follows links, so the link test has to come first: a link to a folder would
    // otherwise be taken for a folder and be missing from entries.
    if (it->is_symlink() || !it->is_directory())
      t.entries.insert(rel);
    else if (fs::is_empty(it->path()))
      t.empty_dirs.insert(rel);
  }
  return t;
}

// GoogleTest builds a new fixture for each test, so hosts, home and request log start afresh.
// Several install() calls inside one test share them, which is what the repeat-installation tests
// rely on.
class InstallGameTest : public ::testing::Test {
 protected:
  // Events are cleared on each call, so phases(), total_of() and events.back() describe the latest
  // run only. The host's request log is not cleared and keeps growing over the calls.
  Outcome<InstalledGame> install() {
    events.clear();
    return install_game({client, targets}, paths, hosts.target(), hosts.endpoints(),
                        [this](const InstallProgress& p) { events.push_back(p); });
  }
  // Requests made since the last call.
  std::vector<std::string> new_requests() {
    // Copies the paths from index `seen` to the end of the log, then moves `seen` to the end. With
    // 20 requests already seen and 5 new ones it returns entries 20 to 24. Calling it and dropping
    // the result sets a new starting point.
    std::vector<std::string> out;
    auto log = hosts.server().requests();
    for (std::size_t i = seen; i < log.size(); ++i) out.push_back(log[i].path);
    seen = log.size();
    return out;
  }
  // Phases in the order they came, each checked to run 0..n by one.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto& e = events[i];
      // A name is added whenever it differs from the last one, so a phase that came back after
      // another would be listed twice and fail the caller's comparison. A phase of three files
      // must report 0, 1, 2, 3 with one constant total; whether the last event reaches that total
      // is checked by tests through events.back().
      if (out.empty() || out.back() != e.phase) {
        EXPECT_EQ(e.done, 0u) << e.phase;
        out.push_back(e.phase);
      } else {
        // Index i - 1 is valid here: at i = 0 the list is still empty, so the first event takes
        // the other branch.
        EXPECT_EQ(e.done, events[i - 1].done + 1) << e.phase;
        EXPECT_EQ(e.total, events[i - 1].total) << e.phase;
      }
    }
    return out;
  }
  // Takes the total from the phase's first event. A phase that never came gives the largest 64-bit
  // value, which can't be confused with the 0 of an empty phase.
  std::uint64_t total_of(const std::string& phase) const {
    for (const auto& e : events)
      if (e.phase == phase) return e.total;
    return ~0ull;
  }
  fs::path root() const { return paths.root; }

  test::HomeSandbox sandbox;
  FakeGameHosts hosts;
  // Members are initialised in the order they are declared, so `sandbox` must stay above this
  // line.
  DataPaths paths = *data_paths_in(sandbox.home());
  http::Client client = launcher_http_client();
  TargetRegistry targets;
  std::vector<InstallProgress> events;
  // Index of the first entry in the host's request log that new_requests() has not yet returned.
  std::size_t seen = 0;
};

TEST_F(InstallGameTest, CompleteInstallation) {
  auto game = install();
  ASSERT_TRUE(game.ok()) << game.error().message();

  Tree tree = tree_of(root());
  // The sets must be equal, so a temporary file left behind fails the test just as a missing file
  // does.
  EXPECT_EQ(tree.entries, hosts.tree);
  EXPECT_EQ(tree.empty_dirs, hosts.empty_dirs);

  EXPECT_EQ(phases(), (std::vector<std::string>{"java", "libraries", "assets"}));
  EXPECT_EQ(total_of("java"), 3u);
  EXPECT_EQ(total_of("libraries"), 8u);  // six libraries, the client jar, the log configuration
  EXPECT_EQ(total_of("assets"), 3u);     // four names, three contents
  EXPECT_EQ(events.back(), (InstallProgress{"assets", 3, 3}));

  std::vector<std::string> classpath;
  // The sandbox's location is not fixed, so paths are made relative to the data root before being
  // compared with the expected names.
  for (const auto& p : game->classpath) classpath.push_back(fs::relative(p, root()).string());
  EXPECT_EQ(classpath, hosts.classpath);
  EXPECT_EQ(game->java, root() / "runtimes/java-runtime-delta/bin/java");
  // The file name comes from the log configuration's id in the version JSON and not from the game
  // version, which is why 1.21.2 appears in a 1.21.1 installation.
  EXPECT_EQ(game->logging_argument, "-Dlog4j.configurationFile=" +
                                        (root() / "assets/log_configs/client-1.21.2.xml").string());
  EXPECT_EQ(game->vanilla.id, "1.21.1");
  EXPECT_EQ(game->vanilla.main_class, "net.minecraft.client.main.Main");
  EXPECT_EQ(game->fabric.id, "fabric-loader-0.16.9-1.21.1");
  EXPECT_EQ(game->fabric.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");

  // The Fabric profile's address has the game version first.
  EXPECT_EQ(hosts.server().count("/fabric/v2/versions/loader/1.21.1/0.16.9/profile/json"), 1u);
  for (const auto& side : hosts.side_requests) EXPECT_EQ(hosts.server().count(side), 1u) << side;
  // The refused and replaced libraries are never asked for.
  EXPECT_EQ(hosts.server().count("/libraries/org/ow2/asm/asm/9.6/asm-9.6.jar"), 0u);
  EXPECT_EQ(hosts.server().count("/libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar"),
            0u);
  // A repository address with two trailing slashes gives one.
  EXPECT_EQ(hosts.server().count("/maven/net/fabricmc/intermediary/1.21.1/intermediary-1.21.1.jar"),
            1u);
}

TEST_F(InstallGameTest, InstalledJavaRunsTheMachinesJava) {
  auto game = install();
  ASSERT_TRUE(game.ok()) << game.error().message();
  // java prints its version on standard error, which popen does not capture, so it is redirected
  // into the pipe.
  const std::string cmd = game->java.string() + " -version 2>&1";
  FILE* out = ::popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
  // pclose returns a wait status, not an exit code, so the code has to be extracted. The collected
  // text is shown on failure because it holds java's own error message.
  EXPECT_EQ(WEXITSTATUS(::pclose(out)), 0) << text;
  EXPECT_NE(text.find("version"), std::string::npos) << text;
}

TEST_F(InstallGameTest, SecondInstallationDownloadsNothing) {
  ASSERT_TRUE(install().ok());
  // Drops the first installation's requests, so that the list compared below holds the second
  // one's only.
  new_requests();
  auto again = install();
  ASSERT_TRUE(again.ok()) << again.error().message();
  // The runtime's two documents and the digests beside libraries are asked again; nothing else.
  std::vector<std::string> expected = {hosts.runtime_index_path(), hosts.runtime_manifest_path()};
  expected.insert(expected.end(), hosts.side_requests.begin(), hosts.side_requests.end());
  // Compares order as well as content: the two runtime documents come first, then the digest files
  // in the order of side_requests.
  EXPECT_EQ(new_requests(), expected);
  // Files already in place still count as progress, so the phases and the final 3 of 3 are the
  // same as in a first installation.
  EXPECT_EQ(phases(), (std::vector<std::string>{"java", "libraries", "assets"}));
  EXPECT_EQ(events.back(), (InstallProgress{"assets", 3, 3}));
  EXPECT_EQ(tree_of(root()).entries, hosts.tree);
}

TEST_F(InstallGameTest, PresentVersionFilesAreUsedAsTheyStand) {
  const fs::path vanilla = paths.versions / "1.21.1/1.21.1.json";
  test::write_file(vanilla, R"({"id": "1.21.1", "libraries": [)");  // truncated
  auto game = install();
  ASSERT_FALSE(game.ok());
  EXPECT_EQ(game.error().kind(), Error::Kind::Json);
  // The truncated text is 31 characters long and ends with the opening bracket, so the parser runs
  // out of input at column 31.
  EXPECT_EQ(game.error().message(),
            "Fichier de version illisible : EOF while parsing a list at line 1 column 31");
  // The local file is read before any host is asked, so a broken one ends the installation with no
  // request made.
  EXPECT_EQ(new_requests(), std::vector<std::string>{});
  // The unreadable file is neither replaced nor deleted. The test has to remove it by hand before
  // the next installation can succeed.
  EXPECT_EQ(test::read_file(vanilla), R"({"id": "1.21.1", "libraries": [)");

  // A stale but valid file is used without asking anyone, and so is a present profile.
  fs::remove(vanilla);
  ASSERT_TRUE(install().ok());
  hosts.vanilla["mainClass"] = "changed.Main";
  hosts.fabric["mainClass"] = "changed.Knot";
  // The hosts now offer main classes that differ from the saved files. Seeing the old values below
  // therefore proves that the files on disk were used.
  hosts.publish();
  new_requests();
  auto again = install();
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(again->vanilla.main_class, "net.minecraft.client.main.Main");
  EXPECT_EQ(again->fabric.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  // Other requests, such as the runtime documents and the digest files, are still expected here,
  // so only these two addresses are ruled out.
  for (const auto& path : new_requests()) {
    EXPECT_NE(path, hosts.version_list_path());
    EXPECT_NE(path, hosts.fabric_path());
  }
}

TEST_F(InstallGameTest, VersionListFailures) {
  struct Case {
    const char* name;
    std::function<void(FakeGameHosts&)> change;
    Error::Kind kind;
    // Left empty where only the kind of error is checked.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unknown version",
       [](FakeGameHosts& h) {
         // Entry 1 of the list is the one for 1.21.1, the version being installed.
         h.version_list["versions"].erase(1);
         h.publish();
       },
       Error::Kind::InvalidVersion,
       "Données de version invalides : version 1.21.1 inconnue de Mojang."},
      {"list not JSON", [](FakeGameHosts& h) { h.server().serve(h.version_list_path(), "<html>"); },
       Error::Kind::Network,
       "Erreur réseau : error decoding response body: expected value at line 1 column 1"},
      {"list missing",
       [](FakeGameHosts& h) { h.server().serve(h.version_list_path(), "gone", 404); },
       Error::Kind::Network, ""},
      {"version JSON not matching its digest",
       [](FakeGameHosts& h) { h.server().serve(h.vanilla_path(), "{\"id\":\"1.21.1\"}"); },
       Error::Kind::Corrupted, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New hosts and a new home for each case: a saved version file would be used without asking
    // the hosts, and would hide the next case's change.
    FakeGameHosts fresh;
    test::HomeSandbox home;
    c.change(fresh);
    auto game = install_game({client, targets}, *data_paths_in(home.home()), fresh.target(),
                             fresh.endpoints(), {});
    ASSERT_FALSE(game.ok());
    EXPECT_EQ(game.error().kind(), c.kind) << game.error().message();
    if (!c.message.empty()) {
      EXPECT_EQ(game.error().message(), c.message);
    }
    // A version file that is present is used as it stands, so one saved by a failed installation
    // would be picked up by the next attempt.
    EXPECT_FALSE(fs::exists(home.data_root() / "versions/1.21.1/1.21.1.json"));
  }
}

TEST_F(InstallGameTest, OversizedMetadataIsRefused) {
  struct Case {
    const char* name;
    std::function<std::string(FakeGameHosts&)> path;  // the document made too long
    std::uint64_t limit;
    Error::Kind kind;
  };
  const std::vector<Case> cases = {
      {"version list", [](FakeGameHosts& h) { return h.version_list_path(); }, kMaxVersionListBytes,
       Error::Kind::Network},
      {"version JSON", [](FakeGameHosts& h) { return h.vanilla_path(); }, kMaxVersionFileBytes,
       Error::Kind::Corrupted},
      {"loader profile", [](FakeGameHosts& h) { return h.fabric_path(); }, kMaxVersionFileBytes,
       Error::Kind::Corrupted},
      {"digest file", [](FakeGameHosts& h) { return h.side_requests.at(0); }, kMaxDigestFileBytes,
       Error::Kind::Network},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGameHosts fresh;
    test::HomeSandbox home;
    const std::string path = c.path(fresh);
    // One byte over the limit is the smallest body that must be refused. Only this reply is
    // replaced; the digests in the other documents stay as they were.
    fresh.server().serve(path, std::string(c.limit + 1, ' '));
    auto game = install_game({client, targets}, *data_paths_in(home.home()), fresh.target(),
                             fresh.endpoints(), {});
    ASSERT_FALSE(game.ok());
    EXPECT_EQ(game.error().kind(), c.kind) << game.error().message();
    if (c.kind == Error::Kind::Network) {
      // The message gives the limit and the address, not the size received.
      EXPECT_EQ(game.error().message(), "Erreur réseau : response body larger than " +
                                            std::to_string(c.limit) + " bytes for url (" +
                                            fresh.server().url(path) + ")");
    }
    if (c.kind == Error::Kind::Corrupted) {
      // The document at its real size then installs.
      fresh.publish();
      // Uses the same home on purpose: success shows that the refused download left nothing behind
      // that blocks a later installation.
      auto again = install_game({client, targets}, *data_paths_in(home.home()), fresh.target(),
                                fresh.endpoints(), {});
      EXPECT_TRUE(again.ok()) << again.error().message();
    }
  }
}

TEST_F(InstallGameTest, FileWithoutASizeStopsAtItsCeiling) {
  // The metadata gives a digest but no size. The host fails the first two attempts at once
  // and then sends without end (giving up well past the ceiling, so that a download without
  // one ends too): the last attempt stops at the ceiling and the file is corrupt.
  struct Case {
    const char* name;
    std::function<std::string(FakeGameHosts&)> drop_size;  // gives the file's URL path
    std::uint64_t ceiling;
  };
  const std::vector<Case> cases = {
      {"library",
       [](FakeGameHosts& h) {
         // Entry 2 of the Fabric profile is the loader itself, whose address is returned below.
         // The digest stays in place, and only the size is removed.
         h.fabric["libraries"][2].erase("size");
         return "/maven/net/fabricmc/fabric-loader/" + h.loader + "/fabric-loader-" + h.loader +
                ".jar";
       },
       kMaxLibraryBytes},
      {"client jar",
       [](FakeGameHosts& h) {
         h.vanilla["downloads"]["client"].erase("size");
         return "/client/" + h.version + ".jar";
       },
       kMaxClientJarBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGameHosts fresh;
    test::HomeSandbox home;
    const std::string path = c.drop_size(fresh);
    fresh.publish();
    // Twice the ceiling leaves a clear gap between a client that stops in time and one that reads
    // until the host gives up.
    const std::uint64_t give_up = 2 * c.ceiling;
    // Shared and atomic because the handler may be copied and runs on the server's threads, while
    // all copies must count the same requests.
    auto asked = std::make_shared<std::atomic<int>>(0);
    fresh.server().on("*", path, [give_up, asked](const httplib::Request&, httplib::Response& res) {
      // The counter is raised before the comparison, so requests 1 and 2 get a 500 and the third
      // gets the long body.
      if (++*asked < 3) {
        res.status = 500;
        return;
      }
      res.set_chunked_content_provider(
          "application/octet-stream", [give_up](std::size_t offset, httplib::DataSink& sink) {
            static const std::string chunk(1 << 20, 'x');
            // Sends 1 MiB at a time. Returning false ends the transfer, either once give_up bytes
            // have been offered or when the write fails.
            return offset < give_up && sink.write(chunk.data(), chunk.size());
          });
    });
    auto game = install_game({client, targets}, *data_paths_in(home.home()), fresh.target(),
                             fresh.endpoints(), {});
    ASSERT_FALSE(game.ok());
    EXPECT_EQ(game.error().message(), Error::corrupted(fresh.server().url(path)).message());
    // Two refused attempts and the one cut at the ceiling make three; no fourth follows.
    EXPECT_EQ(fresh.server().count(path), 3u);
  }
}

TEST_F(InstallGameTest, MissingClientComesAfterTheDigestRequests) {
  hosts.vanilla.erase("downloads");
  hosts.publish();
  auto game = install();
  ASSERT_FALSE(game.ok());
  EXPECT_EQ(game.error().message(), "Données de version invalides : client absent.");
  // The missing client is noticed before the libraries phase reports its first event, so java is
  // the only phase seen.
  EXPECT_EQ(phases(), std::vector<std::string>{"java"});
  for (const auto& side : hosts.side_requests) EXPECT_EQ(hosts.server().count(side), 1u) << side;
  // The digest files have been fetched by now, yet the libraries folder does not exist: nothing is
  // written there until the whole list of downloads has been worked out.
  EXPECT_FALSE(fs::exists(paths.libraries));
}

TEST_F(InstallGameTest, MissingAssetIndexComesAfterTheLibraries) {
  hosts.vanilla.erase("assetIndex");
  hosts.publish();
  auto game = install();
  ASSERT_FALSE(game.ok());
  EXPECT_EQ(game.error().message(), "Données de version invalides : index d'assets absent.");
  EXPECT_EQ(phases(), (std::vector<std::string>{"java", "libraries"}));
  // The libraries phase runs to its end, 8 of 8, and the client jar stays on disk although the
  // installation fails afterwards.
  EXPECT_EQ(events.back(), (InstallProgress{"libraries", 8, 8}));
  EXPECT_TRUE(fs::exists(paths.versions / "1.21.1/1.21.1.jar"));
}

TEST_F(InstallGameTest, AssetIndexThatDoesNotDecode) {
  hosts.server().serve(hosts.asset_index_path(), "{\"objects\": 3}");
  // The bad index must pass its digest and size checks, or the failure would be a corrupted file
  // and not a decoding error. The text is 14 bytes long, and the 3 stands at column 13, as the
  // message says.
  hosts.vanilla["assetIndex"]["sha1"] = test::sha1_hex("{\"objects\": 3}");
  hosts.vanilla["assetIndex"]["size"] = 14;
  // Each document holds the digest of the one below it, so they are served from the inside out:
  // index, version JSON, version list. publish() is avoided because it would serve
  // hosts.asset_index in place of the bad text.
  hosts.server().serve(hosts.vanilla_path(), hosts.vanilla.dump());
  hosts.version_list["versions"][1]["sha1"] = test::sha1_hex(hosts.vanilla.dump());
  hosts.server().serve(hosts.version_list_path(), hosts.version_list.dump());
  auto game = install();
  ASSERT_FALSE(game.ok());
  EXPECT_EQ(game.error().message(),
            "Fichier de version illisible : invalid type: integer `3`, expected a map at line 1 "
            "column 13");
}

TEST_F(InstallGameTest, EmptyAssetIndexGivesAnEmptyPhase) {
  hosts.asset_index["objects"] = ordered_json::object();
  hosts.publish();
  auto game = install();
  ASSERT_TRUE(game.ok()) << game.error().message();
  // The phase is still announced, with a single count of 0 out of 0, but no objects folder is
  // created.
  EXPECT_EQ(events.back(), (InstallProgress{"assets", 0, 0}));
  EXPECT_FALSE(fs::exists(paths.assets / "objects"));
}

TEST_F(InstallGameTest, VersionJsonVariants) {
  // The id read from the JSON names the client jar; "${path}" is replaced everywhere.
  hosts.vanilla["id"] = "1.21.1-custom";
  hosts.vanilla["logging"]["client"]["argument"] = "-Da=${path} -Db=${path}";
  hosts.publish();
  auto game = install();
  ASSERT_TRUE(game.ok()) << game.error().message();
  const fs::path jar = paths.versions / "1.21.1-custom/1.21.1-custom.jar";
  EXPECT_TRUE(fs::exists(jar));
  // The client jar is the last classpath entry, after the libraries.
  EXPECT_EQ(game->classpath.back(), jar);
  const std::string config = (paths.assets / "log_configs/client-1.21.2.xml").string();
  EXPECT_EQ(game->logging_argument, "-Da=" + config + " -Db=" + config);
}

TEST_F(InstallGameTest, EveryPathPlaceholderIsFilledInOnePass) {
  // Filling one placeholder at a time moved the rest of the argument each time: a million of
  // them (a 7 MB version file) took minutes.
  constexpr std::size_t kPlaceholders = 1'000'000;
  std::string argument;
  for (std::size_t i = 0; i < kPlaceholders; ++i) argument += "${path}";
  // The closing "$" begins no placeholder. It checks that text after the last replacement is kept
  // and that a lone "$" is left alone.
  hosts.vanilla["logging"]["client"]["argument"] = "-D=" + argument + "$";
  hosts.publish();
  auto game = install();
  ASSERT_TRUE(game.ok()) << game.error().message();
  const std::string config = (paths.assets / "log_configs/client-1.21.2.xml").string();
  ASSERT_TRUE(game->logging_argument);
  // Compared in place: a second copy of the filled argument would double the test's memory.
  const std::string& got = *game->logging_argument;
  // 3 characters for "-D=", one copy of the path per placeholder, and 1 for the closing "$". Copy
  // i therefore starts at 3 + i * config.size(), which the loop below uses.
  ASSERT_EQ(got.size(), 3 + kPlaceholders * config.size() + 1);
  EXPECT_EQ(got.compare(0, 3, "-D="), 0);
  // Mismatches are counted and checked once, since an expectation inside the loop could print a
  // million failures.
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kPlaceholders; ++i)
    if (got.compare(3 + i * config.size(), config.size(), config) != 0) ++wrong;
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(got.back(), '$');
}

TEST_F(InstallGameTest, WithoutLoggingOrJavaVersion) {
  hosts.vanilla.erase("logging");
  hosts.publish();
  auto game = install();
  ASSERT_TRUE(game.ok()) << game.error().message();
  EXPECT_EQ(game->logging_argument, std::nullopt);
  // One less than the usual 8, as the log configuration is no longer fetched.
  EXPECT_EQ(total_of("libraries"), 7u);
  EXPECT_FALSE(fs::exists(paths.assets / "log_configs"));

  // No javaVersion: the default component, which this runtime index lacks.
  test::HomeSandbox other;
  // Needs the second home: the first one already holds a saved version JSON, which would be used
  // in place of this changed one.
  hosts.vanilla.erase("javaVersion");
  hosts.publish();
  auto epsilon = install_game({client, targets}, *data_paths_in(other.home()), hosts.target(),
                              hosts.endpoints(), {});
  ASSERT_FALSE(epsilon.ok());
  EXPECT_EQ(epsilon.error().message(), "Système non pris en charge : linux, java-runtime-epsilon.");
}

TEST_F(InstallGameTest, LibrarySelection) {
  // A Fabric library refused by its rules still hides the vanilla one of its key; a classified
  // vanilla library survives an unclassified Fabric one.
  auto& flibs = hosts.fabric["libraries"];
  // The disallow rule removes this library, and the vanilla brigadier goes with it, so the
  // expected classpath below has no brigadier at all.
  flibs.push_back({{"name", "com.mojang:brigadier:9.9"},
                   {"url", hosts.server().url("/maven/")},
                   {"rules", ordered_json::array({{{"action", "disallow"}}})}});
  // The classifier is part of the key, so this 3.3.4 jar replaces the plain vanilla lwjgl but not
  // the 3.3.3 natives-linux jar. Both appear below.
  flibs.push_back({{"name", "org.lwjgl:lwjgl:3.3.4"},
                   {"url", hosts.server().url("/maven")},
                   {"sha1", test::sha1_hex("lwjgl")},
                   {"size", 5}});
  hosts.add_file("/maven/org/lwjgl/lwjgl/3.3.4/lwjgl-3.3.4.jar", "lwjgl");
  // Neither three nor four pieces: skipped.
  flibs.push_back({{"name", "broken:coordinate"}, {"url", hosts.server().url("/maven")}});
  hosts.publish();
  auto game = install();
  ASSERT_TRUE(game.ok()) << game.error().message();
  std::vector<std::string> classpath;
  for (const auto& p : game->classpath) classpath.push_back(fs::relative(p, root()).string());
  // Fabric libraries come first in profile order, then the vanilla ones that were not replaced,
  // then the client jar.
  EXPECT_EQ(classpath, (std::vector<std::string>{
                           "libraries/org/ow2/asm/asm/9.7/asm-9.7.jar",
                           "libraries/net/fabricmc/intermediary/1.21.1/intermediary-1.21.1.jar",
                           "libraries/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar",
                           "libraries/org/lwjgl/lwjgl/3.3.4/lwjgl-3.3.4.jar",
                           "libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar",
                           "libraries/com/example/nopath/1.0/nopath-1.0.jar",
                           "versions/1.21.1/1.21.1.jar",
                       }));
}

TEST_F(InstallGameTest, DigestReplies) {
  const std::string side = hosts.side_requests.front();
  {
    SCOPED_TRACE("missing digest file");
    hosts.server().serve(side, "no", 404);
    auto game = install();
    ASSERT_FALSE(game.ok());
    EXPECT_EQ(game.error().kind(), Error::Kind::Network);
    // The digest files are asked for before any library is downloaded, so this failure leaves no
    // libraries folder.
    EXPECT_FALSE(fs::exists(paths.libraries));
  }
  {
    SCOPED_TRACE("blank digest file");
    hosts.server().serve(side, " \n");
    auto game = install();
    ASSERT_FALSE(game.ok());
    EXPECT_EQ(game.error().kind(), Error::Kind::Corrupted);
    // The error names the library and not its digest file: cutting the five-character suffix from
    // the digest's path gives the library's own address.
    EXPECT_EQ(game.error().payload(), hosts.server().url(side.substr(0, side.size() - 5)));
  }
}

// Names from the metadata that would leave their folder: refused, nothing written outside.
TEST_F(InstallGameTest, NamesLeavingTheirFolderAreRefused) {
  struct Case {
    const char* name;
    // Receives the folder that holds the data root, for the case that needs a real absolute path.
    std::function<void(FakeGameHosts&, const fs::path& home)> change;
  };
  const std::vector<Case> cases = {
      {"artifact path with ..",
       [](FakeGameHosts& h, const fs::path&) {
         // Starting from the libraries folder, the three steps up lead to the data root, then
         // `inner`, then the sandbox home, where evil.jar would show up in the listing below.
         h.vanilla["libraries"][0]["downloads"]["artifact"]["path"] = "../../../evil.jar";
       }},
      {"absolute artifact path",
       [](FakeGameHosts& h, const fs::path& home) {
         // Joining a folder with an absolute path drops the folder, so this name would escape
         // without any "..".
         h.vanilla["libraries"][0]["downloads"]["artifact"]["path"] =
             (home.parent_path() / "evil.jar").string();
       }},
      {"coordinate piece ..",
       [](FakeGameHosts& h, const fs::path&) {
         // Has four pieces between colons, so it counts as a coordinate. With another number of
         // pieces the entry would be skipped and not refused.
         h.fabric["libraries"][0]["name"] = "x:..:..:..@/../../../evil";
       }},
      {"group making an absolute path",
       [](FakeGameHosts& h, const fs::path&) {
         // Dots in the group become slashes, so ".tmp" turns into "/tmp" and the path built from
         // the name would be absolute.
         h.vanilla["libraries"][4]["name"] = ".tmp:evil:1";
       }},
      {"version id", [](FakeGameHosts& h, const fs::path&) { h.vanilla["id"] = "../../../evil"; }},
      {"log configuration id",
       [](FakeGameHosts& h, const fs::path&) {
         h.vanilla["logging"]["client"]["file"]["id"] = "../../../evil.xml";
       }},
      {"asset index id",
       [](FakeGameHosts& h, const fs::path&) { h.vanilla["assetIndex"]["id"] = "../../../evil"; }},
      {"object hash with a slash",
       [](FakeGameHosts& h, const fs::path&) {
         // Objects are stored under the first two characters of their hash. The prefix "ab" is
         // harmless here, but assets/objects/ab/ab/../../../../evil ends up as `evil` in the data
         // root, outside the assets folder.
         h.asset_index["objects"]["x"] = {{"hash", "ab/../../../../evil"}, {"size", 1}};
       }},
      {"object hash with a parent prefix",
       [](FakeGameHosts& h, const fs::path&) {
         // The two-character prefix is "..", so the object's folder would be the parent of
         // `objects`.
         h.asset_index["objects"]["x"] = {{"hash", "..evil"}, {"size", 1}};
       }},
      {"object hash of one character",
       [](FakeGameHosts& h, const fs::path&) {
         // Too short to give a two-character prefix; it must end in an error, not in a read past
         // the end.
         h.asset_index["objects"]["x"] = {{"hash", "a"}, {"size", 1}};
       }},
      {"object hash cut inside a character",
       [](FakeGameHosts& h, const fs::path&) {
         // In UTF-8 the second character takes two bytes, so a prefix of two bytes would end in
         // the middle of it.
         h.asset_index["objects"]["x"] = {{"hash", "a\u00e9bc"}, {"size", 1}};
       }},
      {"Fabric profile id", [](FakeGameHosts& h, const fs::path&) { h.fabric["id"] = "../evil"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::HomeSandbox home;
    // The extra level keeps a file that climbs out of the data root inside the sandbox, where the
    // listings below can find it.
    const fs::path outer = home.home() / "inner";  // the data root's parent's parent is `home`
    auto p = data_paths_in(outer);
    FakeGameHosts fresh;
    c.change(fresh, outer);
    fresh.publish();
    auto game = install_game({client, targets}, *p, fresh.target(), fresh.endpoints(), {});
    ASSERT_FALSE(game.ok());
    EXPECT_EQ(game.error().kind(), Error::Kind::InvalidVersion) << game.error().message();
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix. What follows it is the refused path, which differs from case to case.
    EXPECT_EQ(
        game.error().message().rfind("Données de version invalides : chemin hors du dossier : ", 0),
        0u)
        << game.error().message();
    // Only the data root stands beside the sandbox's own folders.
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(home.home()))
      top.insert(e.path().filename().string());
    EXPECT_EQ(top, std::set<std::string>{"inner"});
    std::set<std::string> inner;
    // Second level of the check: a name that climbs only one step above the data root would appear
    // here, beside .tavrinlauncher.
    for (const auto& e : fs::directory_iterator(outer)) inner.insert(e.path().filename().string());
    EXPECT_EQ(inner, std::set<std::string>{".tavrinlauncher"});
  }
}

}  // namespace
}  // namespace tavrin
