/*
 * Runs the launcher's update from feed to restart against local servers and a sandboxed home. A
 * test publishes a feed and a package, check() stores what it finds in pending_, and install()
 * downloads, verifies and writes that update, then calls the restart hook. The order matters:
 * install() works from pending_, so without a successful check it has nothing to install. Outcomes
 * are read from the returned text, stderr, the recorded progress events, the request counts and
 * the AppImage's content.
 */
#include "update/update_commands.h"

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "fixtures/minisign_signer.h"

namespace tavrin::update {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

constexpr const char* kFeedPath = "/launcher/prod/latest.json";

// Keeps events in arrival order for later inspection. The lock is needed because one test runs
// install() on a second thread, and events() returns a copy so that callers can iterate without
// holding it.
class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(std::string(event), std::move(payload_json));
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }
  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  // Mutable so that the const events() can lock it.
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// A package of `size` bytes: a shell script that records its arguments, padded.
std::string script_package(const fs::path& marker, std::size_t size) {
  // Exits before the padding is reached. The marker path sits between single quotes, so it must
  // not contain one itself.
  std::string s = "#!/bin/sh\nprintf '%s' \"$*\" > '" + marker.string() + "'\nexit 0\n";
  // The larger of both sizes is taken so that a small `size` never cuts the script: it then stays
  // whole and simply exceeds the request.
  s.resize(std::max(size, s.size()), '#');
  return s;
}

class UpdateCommandsTest : public ::testing::Test {
 protected:
  // One key serves the suite; sign() and the configured public key both come from it, so packages
  // verify unless a test signs with another key.
  static void SetUpTestSuite() { signer_ = new test::MinisignSigner(); }
  static void TearDownTestSuite() { delete signer_; }

  void SetUp() override {
    appimage_ = home_.home() / "Apps" / "Tavrin.AppImage";
    // The old program exits with 3 and the packaged script with 0, so running the image shows
    // which of them is in place.
    write_file(appimage_, "#!/bin/sh\nexit 3\n");
    ::chmod(appimage_.c_str(), 0755);
    // As the AppImage runtime leaves them: the image, and the folder holding this program.
    setenv("APPIMAGE", appimage_.c_str(), 1);
    setenv("APPDIR", fs::read_symlink("/proc/self/exe").parent_path().c_str(), 1);
    config_.endpoint = server_.url(kFeedPath);
    config_.pubkey = signer_->public_key_base64();
    config_.current_version = "0.3.0";
    // Packages come over https, so the client needs the fixture's CA file to check that server's
    // certificate.
    config_.http.ca_file = test::HttpServer::ca_file();
  }
  void TearDown() override {
    // The environment belongs to the whole process; left set, these values would reach later
    // tests.
    unsetenv("APPIMAGE");
    unsetenv("APPDIR");
  }

  // The package's signature, its trusted comment naming the version, as the maker signs.
  static std::string sign(const std::string& package, const std::string& version,
                          bool legacy = false) {
    return signer_->sign(package, legacy, "version:" + version);
  }

  // Serves a feed offering `version` with its package at /pkg/<version>; `signature` is the
  // .minisig text (by default the package's own).
  std::string publish(const std::string& version, const std::string& package,
                      std::optional<std::string> signature = std::nullopt) {
    // The path depends on the version alone, so publishing a version again puts the new package at
    // the same address. Request counts for that address therefore add up across the rows of a
    // table.
    std::string path = "/pkg/" + version;
    packages_.serve(path, package);
    serve_feed(version, path, signature ? *signature : sign(package, version));
    return path;
  }
  void serve_feed(const std::string& version, const std::string& package_path,
                  const std::string& signature) {
    // Takes the .minisig text as it is and encodes it here, so callers must not pass base64. Each
    // call replaces the feed served before.
    nlohmann::json feed = {{"version", version},
                           {"notes", "Notes"},
                           {"pub_date", "2026-12-20T10:00:00Z"},
                           {"platforms",
                            {{"linux-x86_64",
                              {{"url", packages_.url(package_path)},
                               {"signature", test::base64_encode(signature)}}}}}};
    server_.serve(kFeedPath, feed.dump(), 200, "application/json");
  }

  // On success gives the JSON sent to the interface: an object with the version, or the text
  // "null" when nothing newer exists.
  Result<std::string, std::string> check() { return check_update(config_, pending_); }
  Result<void, std::string> install() { return install_update(config_, pending_, services_); }

  // Turns the recorded events into (done, total) pairs, checking each name on the way. A null
  // total, sent when the download size is unknown, becomes an empty optional.
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress() const {
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> out;
    for (const auto& [name, payload] : sink_.events()) {
      EXPECT_EQ(name, "update-progress");
      // ordered_json keeps the keys as they were written, which makes the check on the first key
      // meaningful; the plain json type would sort them and put `done` before `total` regardless.
      auto j = nlohmann::ordered_json::parse(payload);
      EXPECT_EQ(j.begin().key(), "done") << payload;
      out.emplace_back(
          j["done"].get<std::uint64_t>(),
          j["total"].is_null() ? std::nullopt : std::optional(j["total"].get<std::uint64_t>()));
    }
    return out;
  }

  static test::MinisignSigner* signer_;
  test::HomeSandbox home_;
  test::HttpServer server_;
  test::HttpServer packages_{test::HttpServer::Scheme::Https};
  fs::path appimage_;
  UpdaterConfig config_;
  PendingUpdate pending_;
  RecordingSink sink_;
  std::atomic<int> restarts_{0};
  // Built from sink_ and, through `this`, counting in restarts_, so it is declared after both. By
  // default no game runs and the restart succeeds: an empty optional means success, a text is the
  // reason for failure.
  InstallServices services_{sink_, [] { return false; },
                            [this]() -> std::optional<std::string> {
                              ++restarts_;
                              return std::nullopt;
                            }};
};
test::MinisignSigner* UpdateCommandsTest::signer_ = nullptr;

TEST_F(UpdateCommandsTest, FindsAnUpdateThenInstallsItAndRestarts) {
  auto marker = home_.home() / "started";
  std::string package = script_package(marker, 200000);
  publish("0.4.0", package);
  // The restart starts the program found at APPIMAGE, as the shell's does.
  services_.restart = [&]() -> std::optional<std::string> {
    ++restarts_;
    // Runs during install(), so the new file must already be in place and executable at this
    // point. The old script would return 3 and leave no marker.
    EXPECT_EQ(test::run_program({appimage_.string(), "--updated"}), 0);
    return std::nullopt;
  };

  auto found = check();
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, R"({"version":"0.4.0"})");

  testing::internal::CaptureStderr();
  auto r = install();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_file(appimage_), package);
  struct stat st {};
  ::stat(appimage_.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0755);
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(read_file(marker), "--updated");
  // One entry in the folder means no temporary file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(appimage_.parent_path()), {}), 1);
  // The install leaves the pending update in place.
  ASSERT_TRUE(pending_.copy());
  EXPECT_EQ(pending_.copy()->version, "0.4.0");
}

TEST_F(UpdateCommandsTest, ProgressRisesToThePackageSize) {
  const std::size_t size = 300000;
  for (bool chunked : {false, true}) {
    // The last byte is changed for each round, so the second install cannot pass on the content
    // left by the first. Both versions are above the configured 0.3.0, which an install does not
    // alter.
    std::string package = script_package(home_.home() / "m", size);
    package.back() = chunked ? 'c' : 'l';
    std::string path = chunked ? "/pkg/chunked" : "/pkg/plain";
    const std::string version = chunked ? "0.4.1" : "0.4.0";
    if (chunked)
      packages_.serve_chunked(path, package, 8192);
    else
      packages_.serve(path, package);
    serve_feed(version, path, sign(package, version));
    ASSERT_TRUE(check().ok());
    // Drops the events of the previous round, whose last `done` of 300000 would break the rising
    // order checked below.
    sink_.clear();
    ASSERT_TRUE(install().ok());

    auto events = progress();
    ASSERT_GE(events.size(), 2u) << "chunked " << chunked;
    std::uint64_t last = 0;
    for (const auto& [done, total] : events) {
      // Strictly greater, starting from 0: an event for zero bytes or a repeated count fails.
      EXPECT_GT(done, last);
      last = done;
      // A chunked response announces no length, so the total has to stay unknown until the end.
      if (chunked)
        EXPECT_EQ(total, std::nullopt);
      else
        EXPECT_EQ(total, std::optional<std::uint64_t>(size));
    }
    EXPECT_EQ(last, size);
    EXPECT_EQ(read_file(appimage_), package);
  }
}

TEST_F(UpdateCommandsTest, NoNewerVersionMeansNothingToInstall) {
  testing::internal::CaptureStderr();
  // No check has run yet, so pending_ is empty.
  auto before = install();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error(), "Aucune mise à jour à installer.");
  EXPECT_EQ(err, "[update] Aucune mise à jour à installer.\n");

  publish("0.4.0", "package");
  // Fills pending_ first, so that the first round below shows a check without a newer version
  // emptying it. Otherwise install() would still find 0.4.0.
  ASSERT_EQ(*check(), R"({"version":"0.4.0"})");
  for (const char* version : {"0.3.0", "0.3.0-rc.2", "0.2.0"}) {
    publish(version, "package");
    auto none = check();
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_EQ(*none, "null") << version;
    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Aucune mise à jour à installer.");
  }
  EXPECT_EQ(read_file(appimage_), "#!/bin/sh\nexit 3\n");
  EXPECT_EQ(restarts_, 0);
}

TEST_F(UpdateCommandsTest, AFailedCheckKeepsThePendingUpdate) {
  std::string package = "new package";
  publish("0.4.0", package);
  ASSERT_TRUE(check().ok());

  struct Case {
    // Breaks either the served feed or the configuration for a single check.
    std::function<void(test::HttpServer&, UpdaterConfig&)> arrange;
    std::string error;
  } cases[] = {
      {[](test::HttpServer& s, UpdaterConfig&) { s.serve(kFeedPath, "oops", 500); },
       "Impossible de vérifier les mises à jour du launcher : HTTP status server error (500 "
       "Internal Server Error) for url (" +
           server_.url(kFeedPath) + ")"},
      {[](test::HttpServer& s, UpdaterConfig&) { s.serve(kFeedPath, "{\"version\":1}"); },
       "Impossible de vérifier les mises à jour du launcher : flux de mises à jour illisible : "
       "invalid type: integer `1`, expected a string at line 1 column 12"},
      {[](test::HttpServer& s, UpdaterConfig&) {
         // One byte over the limit: 1048577 spaces against 1048576.
         s.serve(kFeedPath, std::string(kMaxFeedBytes + 1, ' '));
       },
       "Impossible de vérifier les mises à jour du launcher : response body larger than 1048576 "
       "bytes for url (" +
           server_.url(kFeedPath) + ")"},
      {[](test::HttpServer&, UpdaterConfig& c) { c.pubkey = "AAAA"; },
       "configuration du programme de mise à jour : clé publique minisign mal formée (deux "
       "lignes attendues)"},
  };
  for (auto& c : cases) {
    // Only the configuration is put back after each row. The server keeps its last broken feed, so
    // the bad key in the final row must be reported ahead of the oversized feed still being
    // served.
    UpdaterConfig saved = config_;
    c.arrange(server_, config_);
    testing::internal::CaptureStderr();
    auto r = check();
    std::string err = testing::internal::GetCapturedStderr();
    config_ = saved;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(err, "[update] " + c.error + "\n");
    ASSERT_TRUE(pending_.copy());
    EXPECT_EQ(pending_.copy()->version, "0.4.0");
  }
  // The feed is still broken here, so success shows that install() relies on the stored update and
  // does not fetch the feed again.
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(read_file(appimage_), package);
}

TEST_F(UpdateCommandsTest, ARunningGameRefusesBeforeAnyDownload) {
  std::string path = publish("0.4.0", "package");
  ASSERT_TRUE(check().ok());
  // Set after the check, since only install() receives the services and asks whether a game runs.
  services_.game_running = [] { return true; };
  testing::internal::CaptureStderr();
  auto r = install();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Ferme Minecraft avant de mettre à jour le launcher.");
  // This refusal is returned to the caller but, unlike the failures in the neighbouring tests, not
  // logged.
  EXPECT_EQ(err, "");
  EXPECT_EQ(packages_.count(path), 0u);
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_EQ(read_file(appimage_), "#!/bin/sh\nexit 3\n");
}

TEST_F(UpdateCommandsTest, AnUnverifiedPackageIsNeverInstalled) {
  const std::string package = script_package(home_.home() / "m", 5000);
  std::string tampered = package;
  // Flips one bit and keeps the length, so the size gives nothing away and only the signature can
  // reveal the change.
  tampered[100] ^= 1;
  test::MinisignSigner other;
  std::string comment_edited = sign(package, "0.4.0");
  // The searched text is 18 characters long, newline and final space included, so the "x" lands at
  // the start of the comment. It then reads "xversion:0.4.0", which names no version; the expected
  // error shows that the comment's own signature is checked before its text is used.
  comment_edited.insert(comment_edited.find("\ntrusted comment: ") + 18, "x");
  struct Case {
    const char* what;
    std::string served;
    std::string signature;
    std::string reason;
  } cases[] = {
      {"tampered", tampered, sign(package, "0.4.0"),
       "la signature du paquet ne correspond pas à son contenu"},
      {"tampered legacy", tampered, sign(package, "0.4.0", true),
       "la signature du paquet ne correspond pas à son contenu"},
      {"other key", package, other.sign(package, false, "version:0.4.0"),
       "paquet signé par la clé " +
           minisign::parse_public_key(other.public_key_file())->key_id_text() +
           " au lieu de la clé " +
           minisign::parse_public_key(signer_->public_key_file())->key_id_text()},
      {"trusted comment", package, comment_edited,
       "la signature du commentaire de confiance est invalide"},
  };
  for (const auto& c : cases) {
    publish("0.4.0", c.served, c.signature);
    ASSERT_TRUE(check().ok()) << c.what;
    testing::internal::CaptureStderr();
    auto r = install();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok()) << c.what;
    std::string text = "Téléchargement de la mise à jour impossible : " + c.reason;
    EXPECT_EQ(r.error(), text) << c.what;
    EXPECT_EQ(err, "[update] " + text + "\n");
    EXPECT_EQ(read_file(appimage_), "#!/bin/sh\nexit 3\n") << c.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(appimage_.parent_path()), {}), 1);
    // A refused package does not discard the update, so the user can try again without a new
    // check.
    EXPECT_TRUE(pending_.copy()) << c.what;
  }
  EXPECT_EQ(restarts_, 0);
}

TEST_F(UpdateCommandsTest, DownloadAndInstallationFailuresKeepTheUpdate) {
  publish("0.4.0", "package");
  ASSERT_TRUE(check().ok());

  // The stored update still points at this address, which now answers 404. The error page must not
  // count as download progress.
  packages_.serve("/pkg/0.4.0", "gone", 404);
  auto r = install();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Téléchargement de la mise à jour impossible : HTTP status client error (404 Not "
            "Found) for url (" +
                packages_.url("/pkg/0.4.0") + ")");
  EXPECT_TRUE(sink_.events().empty());

  packages_.serve("/pkg/0.4.0", "package");
  // Without APPIMAGE the installation counts as an RPM one. The package itself is valid, so the
  // failure moves from the download step to the installation step, as the different opening of the
  // message shows.
  unsetenv("APPIMAGE");
  testing::internal::CaptureStderr();
  r = install();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  std::string text =
      "Installation de la mise à jour impossible : le launcher a été installé par un paquet RPM "
      "du système ; mets-le à jour avec le gestionnaire de paquets de ta distribution";
  EXPECT_EQ(r.error(), text);
  EXPECT_EQ(err, "[update] " + text + "\n");
  EXPECT_TRUE(pending_.copy());
  EXPECT_EQ(restarts_, 0);
}

TEST_F(UpdateCommandsTest, OneInstallationAtATime) {
  packages_.serve_stalled("/pkg/slow", "first half");
  // The signature covers the full text, of which the server first sends only a part.
  serve_feed("0.4.0", "/pkg/slow", sign("first halfsecond half", "0.4.0"));
  ASSERT_TRUE(check().ok());

  auto first = std::async(std::launch::async, [this] { return install(); });
  // Waits until the first install has reached the package server. Without this the second call
  // could start first and become the one that stalls.
  ASSERT_TRUE(packages_.wait_for_requests(1));
  auto second = install();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Une mise à jour est déjà en cours d'installation.");
  // Has to come before first.get(), which would otherwise wait on a download that the server is
  // holding back.
  packages_.release_stalled();
  auto r = first.get();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Téléchargement de la mise à jour impossible : ")) << r.error();

  // Once the first one is over, installing works again.
  publish("0.4.0", "complete");
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(read_file(appimage_), "complete");
}

// APPIMAGE inherited from another AppImage (a terminal opened from it) names that program:
// the launcher replaces an AppImage only when it runs from it.
TEST_F(UpdateCommandsTest, AnAppImageTheLauncherDoesNotRunFromIsLeftAlone) {
  const auto other = home_.home() / "Apps" / "Other.AppImage";
  write_file(other, "another program");
  setenv("APPIMAGE", other.c_str(), 1);
  const std::string foreign_mount = (home_.home() / "mnt").string();
  fs::create_directories(foreign_mount);
  // Covers an unset APPDIR and one that exists but does not hold this program. The cast gives both
  // list elements the same type, which the loop's initializer list needs.
  for (const char* appdir : {static_cast<const char*>(nullptr), foreign_mount.c_str()}) {
    if (appdir)
      setenv("APPDIR", appdir, 1);
    else
      unsetenv("APPDIR");
    publish("0.4.0", "new launcher");
    ASSERT_TRUE(check().ok());
    testing::internal::CaptureStderr();
    auto r = install();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok());
    const std::string text =
        "Installation de la mise à jour impossible : le launcher ne s'exécute pas depuis "
        "l'AppImage « " +
        other.string() +
        " » que désigne la variable APPIMAGE (héritée d'un autre programme) : ce fichier n'est "
        "pas remplacé";
    EXPECT_EQ(r.error(), text);
    EXPECT_EQ(err, "[update] " + text + "\n");
  }
  // Checked once after both rounds, since neither may touch the other program.
  EXPECT_EQ(read_file(other), "another program");
  EXPECT_EQ(restarts_, 0);
}

// The feed is not signed: the signature's trusted comment names the version it was made for,
// and it must be the one the feed offers.
TEST_F(UpdateCommandsTest, APackageSignedForAnotherVersionIsRefusedBeforeItsDownload) {
  const std::string old_package = script_package(home_.home() / "m", 4000);
  struct Case {
    const char* what;
    std::string comment;
    std::string reason;
  } cases[] = {
      {"older version", "version:0.1.0",
       "le paquet est signé pour la version 0.1.0 et non pour la version 9.9.9 qu'annonce le "
       "flux"},
      {"no version", "timestamp:1700000000\tfile:Tavrin.AppImage",
       "la signature du paquet ne nomme pas sa version (« version: » absent de son commentaire "
       "de confiance)"},
      {"two versions", "version:9.9.9 version:0.1.0",
       "la signature du paquet ne nomme pas sa version (« version: » absent de son commentaire "
       "de confiance)"},
      {"a longer version", "version:9.9.9.1",
       "le paquet est signé pour la version 9.9.9.1 et non pour la version 9.9.9 qu'annonce le "
       "flux"},
  };
  for (const auto& c : cases) {
    const std::string path =
        publish("9.9.9", old_package, signer_->sign(old_package, false, c.comment));
    ASSERT_TRUE(check().ok()) << c.what;
    // All rows share /pkg/9.9.9, so the count is compared with its value before the install
    // instead of with zero.
    const std::size_t fetched = packages_.count(path);
    auto r = install();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), "Téléchargement de la mise à jour impossible : " + c.reason) << c.what;
    EXPECT_EQ(packages_.count(path), fetched) << c.what << ": downloaded all the same";
    EXPECT_EQ(read_file(appimage_), "#!/bin/sh\nexit 3\n") << c.what;
  }
  // Other fields may stand beside the version.
  const std::string path =
      publish("9.9.9", old_package,
              signer_->sign(old_package, false, "timestamp:1700000000\tversion:9.9.9\tfile:x"));
  ASSERT_TRUE(check().ok());
  auto r = install();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(appimage_), old_package);
}

TEST_F(UpdateCommandsTest, ThePackageComesOverHttpsOnly) {
  const std::string package = "new launcher";
  // Offered over http: the feed is refused.
  server_.serve("/pkg/plain", package);
  // Written by hand because serve_feed takes its package address from the https server, and this
  // one must be http.
  nlohmann::json feed = {{"version", "0.4.0"},
                         {"platforms",
                          {{"linux-x86_64",
                            {{"url", server_.url("/pkg/plain")},
                             {"signature", test::base64_encode(sign(package, "0.4.0"))}}}}}};
  server_.serve(kFeedPath, feed.dump(), 200, "application/json");
  testing::internal::CaptureStderr();
  auto found = check();
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error(),
            "Impossible de vérifier les mises à jour du launcher : adresse de paquet invalide "
            "(https exigé) : " +
                server_.url("/pkg/plain"));
  EXPECT_EQ(server_.count("/pkg/plain"), 0u);

  // Offered over https, sent on to http: the redirect is not followed.
  packages_.redirect("/pkg/0.4.0", server_.url("/pkg/plain"));
  serve_feed("0.4.0", "/pkg/0.4.0", sign(package, "0.4.0"));
  ASSERT_TRUE(check().ok());
  testing::internal::CaptureStderr();
  auto r = install();
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(
      r.error().starts_with("Téléchargement de la mise à jour impossible : error "
                            "following redirect"))
      << r.error();
  // The target exists and would answer, so a count of zero shows that the redirect was refused and
  // not merely that it failed.
  EXPECT_EQ(server_.count("/pkg/plain"), 0u);
  EXPECT_EQ(read_file(appimage_), "#!/bin/sh\nexit 3\n");
}

// The package is held in memory until it is checked: a bound stops a package that would not fit.
TEST_F(UpdateCommandsTest, APackageOverTheSizeBoundIsStoppedBeforeItsEnd) {
  // With the launcher's own bound: a package announced larger is refused before its body.
  EXPECT_EQ(config_.max_package_bytes, 512u * 1024 * 1024);
  // Ten bytes are sent but 2147483648 are announced, four times the bound of 536870912, so the
  // refusal can rest on the announced size alone.
  packages_.serve_truncated("/pkg/huge", "#!/bin/sh\n", 2ull * 1024 * 1024 * 1024);
  serve_feed("0.4.0", "/pkg/huge", sign("#!/bin/sh\n", "0.4.0"));
  ASSERT_TRUE(check().ok());
  testing::internal::CaptureStderr();
  auto huge = install();
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(),
            "Téléchargement de la mise à jour impossible : paquet trop volumineux (plus de "
            "536870912 octets)");
  EXPECT_TRUE(sink_.events().empty());

  // Lowered to 65536 bytes so that a package of 262144, four times as much, goes over it without a
  // large transfer.
  config_.max_package_bytes = 64 * 1024;
  const std::string package = script_package(home_.home() / "m", 4 * 64 * 1024);
  for (bool chunked : {false, true}) {
    const std::string path = chunked ? "/pkg/chunked" : "/pkg/plain";
    if (chunked)
      packages_.serve_chunked(path, package, 8192);
    else
      packages_.serve(path, package);
    serve_feed("0.4.0", path, sign(package, "0.4.0"));
    ASSERT_TRUE(check().ok());
    sink_.clear();
    testing::internal::CaptureStderr();
    auto r = install();
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok()) << "chunked " << chunked;
    EXPECT_EQ(r.error(),
              "Téléchargement de la mise à jour impossible : paquet trop volumineux (plus de 65536 "
              "octets)");
    // An announced size over the bound stops the download before its first byte.
    if (!chunked) {
      EXPECT_TRUE(sink_.events().empty());
    }
    // For the chunked package no size is known in advance, so the bound applies to the bytes
    // received: progress may reach 65536 but never pass it.
    for (const auto& [done, total] : progress()) EXPECT_LE(done, 64u * 1024);
    EXPECT_EQ(read_file(appimage_), "#!/bin/sh\nexit 3\n");
  }
  // A package of exactly the bound is taken.
  const std::string fits = script_package(home_.home() / "m", 64 * 1024);
  publish("0.4.0", fits);
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(read_file(appimage_), fits);
}

TEST_F(UpdateCommandsTest, AFailedRestartIsReported) {
  publish("0.4.0", "new launcher");
  ASSERT_TRUE(check().ok());
  // A returned text means the restart failed, and it is quoted inside the message for the user.
  services_.restart = [] {
    return std::optional<std::string>("Failed to execute child process (Permission denied)");
  };
  testing::internal::CaptureStderr();
  auto r = install();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  const std::string text =
      "La mise à jour est installée, mais le launcher n'a pas pu redémarrer (Failed to execute "
      "child process (Permission denied)). Ferme-le puis relance-le pour utiliser la nouvelle "
      "version.";
  EXPECT_EQ(r.error(), text);
  EXPECT_EQ(err, "[update] " + text + "\n");
  // The new file stays: a failed restart does not undo the installation, which is why the message
  // asks the user to relaunch by hand.
  EXPECT_EQ(read_file(appimage_), "new launcher");
}

}  // namespace
}  // namespace tavrin::update
