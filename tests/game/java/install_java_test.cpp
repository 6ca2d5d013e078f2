/*
 * Installs Java runtimes from a loopback HTTP server into a sandbox home and inspects the files,
 * links, error kinds, progress reports and request counts that result. A test first serves an
 * index and a manifest, usually through serve_runtime, then calls install, which runs install_java
 * with the fixture's client, target registry and folders. The index leads to the manifest, and the
 * manifest to the files. Server counts add up over a whole test, while progress starts afresh with
 * each install. The later tests check that no name, link target or link already on disk leads a
 * write outside the runtime folder.
 */
#include "game/java/install_java.h"
#include "game/download/target_registry.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives the lowercase hex form used in manifests, high half of each byte first: 0xab becomes "ab".
// SHA-1 yields 20 bytes, so 40 digits.
std::string sha1_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

// Every path under `dir` (links not followed), with the runtime folder left out.
std::set<std::string> tree(const fs::path& dir, const fs::path& except) {
  std::set<std::string> out;
  std::error_code ec;
  // Errors go to ec instead of being thrown; a failed increment leaves the end iterator, which
  // stops the walk.
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path p = it->path();
    if (p == except) {
      // This has to come before the increment that continue leads to, or the walk would descend
      // into the excluded folder.
      it.disable_recursion_pending();
      continue;
    }
    out.insert(p.string());
  }
  return out;
}

class InstallJava : public ::testing::Test {
 protected:
  static constexpr const char* kComponent = "java-runtime-delta";
  static constexpr const char* kManifestPath = "/manifests/delta.json";

  // Only the parent folder is created. The runtime's own folder is left to install_java, so tests
  // can assert that a refused install did not make it.
  InstallJava() : runtimes(home.data_root() / "runtimes"), root(runtimes / kComponent) {
    fs::create_directories(runtimes);
  }

  // A file entry served by the loopback server under /files/<key>.
  json file_entry(const std::string& key, const std::string& content, bool executable) {
    // The content is served as soon as the entry is built, so hash, size and body agree. The lzma
    // address is one nothing is served at, which makes a download that chose it fail.
    server.serve("/files/" + key, content);
    json e = {{"type", "file"},
              {"downloads",
               {{"raw",
                 {{"url", server.url("/files/" + key)},
                  {"sha1", sha1_hex(content)},
                  {"size", content.size()}}},
                {"lzma", {{"url", server.url("/nowhere")}}}}}};
    // The key is left out for plain files instead of being set to false.
    if (executable) e["executable"] = true;
    return e;
  }

  void serve_index(const json& index) {
    server.serve(std::string(kRuntimeIndexPath), index.dump());
  }
  void serve_runtime(const json& files) {
    // A platform maps component names to lists of entries, and here the list has one. The empty
    // mac-os object shows that a platform without runtimes is acceptable.
    serve_index({{"linux", {{kComponent, {{{"manifest", {{"url", server.url(kManifestPath)}}}}}}}},
                 {"mac-os", json::object()}});
    server.serve(kManifestPath, json{{"files", files}}.dump());
  }

  Outcome<fs::path> install(std::string_view component = kComponent) {
    // Without this a second call in the same test would append to the reports of the first. The
    // client and the target registry are deliberately not renewed and serve all calls of a test.
    progress.clear();
    return install_java(
        {client, targets}, server.url(), runtimes, component,
        [this](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); });
  }

  // Counts only file contents, leaving out index and manifest. The total covers the whole test, so
  // a test with several installs compares it with an earlier value.
  std::size_t file_requests() const {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path.rfind("/files/", 0) == 0) ++n;
    return n;
  }

  // Members are initialised in the order of declaration: home must stay ahead of runtimes, and
  // runtimes ahead of root, because each path is built from the one before.
  test::HomeSandbox home;
  test::HttpServer server;
  http::Client client;
  TargetRegistry targets;
  fs::path runtimes;
  fs::path root;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

TEST_F(InstallJava, InstallsTheRuntimeAndASecondRunOnlyFetchesTheMetadata) {
  serve_runtime({
      {"bin", {{"type", "directory"}}},
      {"bin/java", file_entry("bin/java", "#!/bin/sh\n", true)},
      {"lib/libjli.so", file_entry("lib/libjli.so", "elf", false)},
      {"conf/empty", {{"type", "directory"}}},
      {"lib/link.so", {{"type", "link"}, {"target", "libjli.so"}}},
      {"legal/java.base/LICENSE", {{"type", "link"}, {"target", "../../lib/libjli.so"}}},
  });
  auto java = install();
  ASSERT_TRUE(java.ok()) << java.error().message();
  EXPECT_EQ(*java, root / "bin" / "java");
  EXPECT_EQ(test::read_file(root / "bin" / "java"), "#!/bin/sh\n");
  // The executable must end with exactly 0755; for the library only the absence of the owner's
  // execute bit matters.
  EXPECT_EQ(fs::status(root / "bin" / "java").permissions() & fs::perms::all,
            static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(root / "lib" / "libjli.so").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_TRUE(fs::is_directory(root / "conf" / "empty"));
  // The link holds the manifest's target text unchanged, relative to the link's own folder, and
  // not a resolved path.
  EXPECT_EQ(fs::read_symlink(root / "lib" / "link.so"), "libjli.so");
  EXPECT_EQ(test::read_file(root / "legal" / "java.base" / "LICENSE"), "elf");
  // Progress counts files and not manifest entries: six entries hold two files, so the total is 2,
  // with a first report before either is done.
  EXPECT_EQ(progress, (decltype(progress){{0, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(file_requests(), 2u);

  auto again = install();
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(server.count(kRuntimeIndexPath), 2u);
  EXPECT_EQ(server.count(kManifestPath), 2u);
  // Still the two requests of the first run: files already in place are not fetched again, yet
  // progress counts them up to 2 as before.
  EXPECT_EQ(file_requests(), 2u);
  EXPECT_EQ(progress, (decltype(progress){{0, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(fs::read_symlink(root / "lib" / "link.so"), "libjli.so");
}

TEST_F(InstallJava, MissingRuntimeIsAnUnsupportedPlatformWithoutManifestRequest) {
  const json entry = {{{"manifest", {{"url", server.url(kManifestPath)}}}}};
  // Three ways for the runtime to be absent: no linux platform, a linux platform without this
  // component, and a component whose list is empty. All give the same message.
  const json indexes[] = {
      {{"mac-os", {{kComponent, entry}}}},
      {{"linux", {{"jre-legacy", entry}}}},
      {{"linux", {{kComponent, json::array()}}}},
  };
  server.serve(kManifestPath, R"({"files":{}})");
  for (const auto& index : indexes) {
    serve_index(index);
    auto r = install();
    ASSERT_FALSE(r.ok()) << index.dump();
    EXPECT_EQ(r.error().message(), "Système non pris en charge : linux, java-runtime-delta.");
  }
  EXPECT_EQ(server.count(kManifestPath), 0u);
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(InstallJava, OnlyTheFirstEntryIsUsedAndAnEmptyManifestStillSucceeds) {
  serve_index({{"linux",
                {{kComponent,
                  {{{"manifest", {{"url", server.url(kManifestPath)}}}},
                   {{"manifest", {{"url", server.url("/second.json")}}}}}}}}});
  server.serve(kManifestPath, R"({"files":{}})");
  auto r = install();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, root / "bin" / "java");
  EXPECT_EQ(server.count("/second.json"), 0u);
  // With no files there is still one report, 0 of 0. The returned path is formed from the
  // component's folder, which an empty manifest does not even create.
  EXPECT_EQ(progress, (decltype(progress){{0, 0}}));
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(InstallJava, MetadataFailuresAreNetworkErrors) {
  struct Case {
    const char* name;
    std::string index;
    std::string manifest;
    int manifest_status;
    const char* says = nullptr;  // the message, where the case fixes it
  };
  const std::string good_index =
      json{{"linux", {{kComponent, {{{"manifest", {{"url", server.url(kManifestPath)}}}}}}}}}
          .dump();
  // The first row shows that the index is decoded as a whole: an entry without a manifest under
  // windows-x64 fails the install although the linux one is good. The size rows exceed their
  // limits by a single byte.
  const Case cases[] = {
      {"malformed entry of another platform",
       json{{"linux", {{kComponent, {{{"manifest", {{"url", server.url(kManifestPath)}}}}}}}},
            {"windows-x64", {{kComponent, {{{"version", 1}}}}}}}
           .dump(),
       R"({"files":{}})", 200},
      {"index not JSON", "<html>", R"({"files":{}})", 200,
       "Erreur réseau : error decoding response body: expected value at line 1 column 1"},
      {"manifest URL unusable",
       json{{"linux", {{kComponent, {{{"manifest", {{"url", "gopher://h/x.json"}}}}}}}}}.dump(),
       R"({"files":{}})", 200},
      {"manifest status", good_index, R"({"files":{}})", 404},
      {"executable null", good_index,
       R"({"files":{"bin/java":{"type":"file","executable":null,"downloads":{"raw":{"url":"u","sha1":"s","size":1}}}}})",
       200},
      {"unknown type", good_index, R"({"files":{"x":{"type":"fifo"}}})", 200,
       "Erreur réseau : error decoding response body: unknown variant `fifo`, expected one of "
       "`directory`, `file`, `link` at line 1 column 29"},
      {"index too long", std::string(kMaxRuntimeIndexBytes + 1, ' '), R"({"files":{}})", 200},
      {"manifest too long", good_index, std::string(kMaxRuntimeManifestBytes + 1, ' '), 200},
  };
  for (const auto& c : cases) {
    server.serve(std::string(kRuntimeIndexPath), c.index);
    server.serve(kManifestPath, c.manifest, c.manifest_status);
    auto r = install();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind(), Error::Kind::Network) << c.name << ": " << r.error().message();
    // Rows without a fixed text check the error kind alone.
    if (c.says) {
      EXPECT_EQ(r.error().message(), c.says) << c.name;
    }
  }
  // An index lacking linux would count as an unsupported platform, so the Network kind shows that
  // the status is judged before the content.
  server.serve(std::string(kRuntimeIndexPath), "{}", 500);
  EXPECT_EQ(install().error().kind(), Error::Kind::Network);
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(InstallJava, LinksLeaveWhateverStandsAtTheirPathAlone) {
  fs::create_directories(root / "lib" / "dir");
  test::write_file(root / "lib" / "file", "mine");
  // A dangling link looks absent to a check that follows links, so this case needs one that looks
  // at the link itself.
  fs::create_symlink("nowhere", root / "lib" / "dangling");
  serve_runtime({
      {"lib/file", {{"type", "link"}, {"target", "x"}}},
      {"lib/dir", {{"type", "link"}, {"target", "x"}}},
      {"lib/dangling", {{"type", "link"}, {"target", "x"}}},
      {"new/deeper/link", {{"type", "link"}, {"target", "../../lib/file"}}},
  });
  auto r = install();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(test::read_file(root / "lib" / "file"), "mine");
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(root / "lib" / "dir")));
  EXPECT_EQ(fs::read_symlink(root / "lib" / "dangling"), "nowhere");
  // The missing parent folders were created for the link, and reading through it reaches lib/file
  // with its original content.
  EXPECT_EQ(test::read_file(root / "new" / "deeper" / "link"), "mine");
}

TEST_F(InstallJava, FailedDownloadKeepsFoldersAndMakesNoLink) {
  // The hash in the manifest matches this body, but the stated size is 99 against 5 bytes served,
  // so the size alone makes the download corrupted.
  server.serve("/files/bin/java", "short");
  serve_runtime({
      {"bin", {{"type", "directory"}}},
      {"bin/java",
       {{"type", "file"},
        {"downloads",
         {{"raw",
           {{"url", server.url("/files/bin/java")}, {"sha1", sha1_hex("short")}, {"size", 99}}}}}}},
      {"lib/link", {{"type", "link"}, {"target", "../bin/java"}}},
  });
  auto r = install();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::Corrupted);
  EXPECT_TRUE(fs::is_directory(root / "bin"));
  // symlink_status looks at the link itself. A plain exists would follow it to the missing
  // bin/java and report false even if the link had been made.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "lib" / "link")));
}

TEST_F(InstallJava, DirectoryOverAFileIsADiskErrorBeforeAnyDownload) {
  test::write_file(root / "bin", "a file");
  serve_runtime({
      {"bin", {{"type", "directory"}}},
      {"lib/a", file_entry("lib/a", "a", false)},
  });
  auto r = install();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::Io);
  // Folders are made before files are fetched, so the conflict at bin ends the install with no
  // file request sent.
  EXPECT_EQ(file_requests(), 0u);
}

// Names and link targets come from the network: none may lead out of runtimes/<component>.
TEST_F(InstallJava, EntriesLeavingTheRuntimeFolderAreRefused) {
  // This folder is two levels above the runtime folder's content, so a link directly in the
  // runtime folder reaches it as ../../outside.
  const fs::path outside = home.data_root() / "outside";
  fs::create_directories(outside);
  struct Case {
    const char* name;
    json files;
    std::function<void()> prepare;
  };
  // In the last row, a read by name is z/b/c/../../outside, which folds to z/outside. Once z/b/c
  // links to ../.., it stands for the runtime folder itself, and climbing two levels from there
  // reaches the real outside folder.
  std::vector<Case> cases = {
      {"parent segment", {{"../escape", file_entry("a", "x", false)}}, {}},
      {"deeper parent segment", {{"bin/../../escape", {{"type", "directory"}}}}, {}},
      {"absolute key", {{(outside / "abs").string(), {{"type", "directory"}}}}, {}},
      {"empty segment", {{"bin//x", {{"type", "directory"}}}}, {}},
      {"absolute target", {{"bin/l", {{"type", "link"}, {"target", outside.string()}}}}, {}},
      {"target climbing out", {{"bin/l", {{"type", "link"}, {"target", "../../outside"}}}}, {}},
      {"link used as a folder",
       {{"lib", {{"type", "link"}, {"target", "../../outside"}}},
        {"lib/x", file_entry("lib/x", "x", false)}},
       {}},
      // A link already on disk that leads out: nothing is written through it.
      {"file through an existing link",
       {{"out/x", file_entry("out/x", "x", false)}},
       [&] { fs::create_symlink("../../outside", root / "out"); }},
      {"folder through an existing link",
       {{"out/d", {{"type", "directory"}}}},
       [&] { fs::create_symlink("../../outside", root / "out"); }},
      {"link through an existing link",
       {{"out/l", {{"type", "link"}, {"target", "x"}}}},
       [&] { fs::create_symlink("../../outside", root / "out"); }},
      {"temporary file through an existing link",
       {{"x", file_entry("x", "x", false)}},
       [&] { fs::create_symlink("../../outside/victim", root / "x.part"); }},
      {"target through an existing link",
       {{"l", {{"type", "link"}, {"target", "out/x"}}}},
       [&] { fs::create_symlink("../../outside", root / "out"); }},
      // By name the first link stays inside; once the second exists it leads out.
      {"chain of links",
       {{"a", {{"type", "link"}, {"target", "z/b/c/../../outside"}}},
        {"z/b/c", {{"type", "link"}, {"target", "../.."}}}},
       {}},
  };
  for (auto& c : cases) {
    fs::remove_all(root);
    // The folder has to exist before prepare runs, since several rows plant a link in it.
    fs::create_directories(root);
    if (c.prepare) c.prepare();
    // Taken after prepare and without the runtime folder, so any difference afterwards is
    // something the install wrote elsewhere.
    const auto before = tree(home.home(), root);
    serve_runtime(c.files);
    const std::size_t files_before = file_requests();
    auto r = install();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind(), Error::Kind::InvalidVersion)
        << c.name << ": " << r.error().message();
    EXPECT_EQ(tree(home.home(), root), before) << c.name;
    EXPECT_TRUE(fs::is_empty(outside)) << c.name;
    // The refusal comes before any file is fetched, even when the manifest also lists a file that
    // could be downloaded.
    EXPECT_EQ(file_requests(), files_before) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "a"))) << c.name;
  }

  // An unsafe component is refused before any request.
  const std::size_t requests = server.requests().size();
  // The component becomes a folder name under runtimes. An empty name or a dot would mean the
  // runtimes folder itself, and the others would climb out or add a level.
  for (const char* component : {"..", "../outside", "a/b", "", "."}) {
    auto r = install(component);
    ASSERT_FALSE(r.ok()) << component;
    EXPECT_EQ(r.error().kind(), Error::Kind::InvalidVersion) << component;
  }
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_TRUE(fs::is_empty(outside));
}

// A link of one call can turn a link of an earlier call into a way out: after each call every
// link of the folder is looked at, and those that lead out go.
TEST_F(InstallJava, LinksOfEarlierCallsThatNowLeadOutAreRemoved) {
  const fs::path outside = home.data_root() / "outside";
  fs::create_directories(outside);
  const json first = {{"a", {{"type", "link"}, {"target", "z/b/c/../../outside"}}}};
  serve_runtime(first);
  ASSERT_TRUE(install().ok()) << "inside the folder by name while z/b/c does not exist";
  ASSERT_TRUE(fs::is_symlink(root / "a"));

  // The second manifest keeps the first link unchanged and adds only the folder link that alters
  // where it leads.
  json second = first;
  second["z/b/c"] = {{"type", "link"}, {"target", "../.."}};
  serve_runtime(second);
  auto r = install();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::InvalidVersion);
  EXPECT_EQ(r.error().message(),
            "Données de version invalides : chemin hors du dossier du runtime Java : a.");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "a")));
  // What is left resolves inside the folder.
  const fs::path inside = fs::canonical(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_symlink()) continue;
    // weakly_canonical also resolves paths whose last parts do not exist, so dangling links can be
    // checked too. A link to the runtime folder itself passes, as its path equals the prefix.
    const auto where = fs::weakly_canonical(e.path()).string();
    EXPECT_TRUE(where.starts_with(inside.string())) << e.path() << " -> " << where;
  }
  EXPECT_TRUE(fs::is_empty(outside));

  // The next call refuses to make the link again now that the chain exists.
  r = install();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::InvalidVersion);
  // The link must be absent after this call as well, so the refusal does not depend on a copy left
  // by an earlier run.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "a")));
}

}  // namespace
}  // namespace tavrin
