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
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// A package of `size` bytes: a shell script that records its arguments, padded.
std::string script_package(const fs::path& marker, std::size_t size) {
  std::string s = "#!/bin/sh\nprintf '%s' \"$*\" > '" + marker.string() + "'\nexit 0\n";
  s.resize(std::max(size, s.size()), '#');
  return s;
}

class UpdateCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { signer_ = new test::MinisignSigner(); }
  static void TearDownTestSuite() { delete signer_; }

  void SetUp() override {
    appimage_ = home_.home() / "Apps" / "Tavrin.AppImage";
    write_file(appimage_, "#!/bin/sh\nexit 3\n");
    ::chmod(appimage_.c_str(), 0755);
    setenv("APPIMAGE", appimage_.c_str(), 1);
    config_.endpoint = server_.url(kFeedPath);
    config_.pubkey = signer_->public_key_base64();
    config_.current_version = "0.3.0";
  }
  void TearDown() override { unsetenv("APPIMAGE"); }

  // Serves a feed offering `version` with its package at /pkg/<version>; `signature` is the
  // .minisig text (by default the package's own).
  std::string publish(const std::string& version, const std::string& package,
                      std::optional<std::string> signature = std::nullopt) {
    std::string path = "/pkg/" + version;
    server_.serve(path, package);
    serve_feed(version, path, signature ? *signature : signer_->sign(package));
    return path;
  }
  void serve_feed(const std::string& version, const std::string& package_path,
                  const std::string& signature) {
    nlohmann::json feed = {
        {"version", version},
        {"notes", "Notes"},
        {"pub_date", "2026-12-20T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server_.url(package_path)}, {"signature", test::base64_encode(signature)}}}}}};
    server_.serve(kFeedPath, feed.dump(), 200, "application/json");
  }

  Result<std::string, std::string> check() { return check_update(config_, pending_); }
  Result<void, std::string> install() { return install_update(config_, pending_, services_); }

  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress() const {
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> out;
    for (const auto& [name, payload] : sink_.events()) {
      EXPECT_EQ(name, "update-progress");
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
  fs::path appimage_;
  UpdaterConfig config_;
  PendingUpdate pending_;
  RecordingSink sink_;
  std::atomic<int> restarts_{0};
  InstallServices services_{sink_, [] { return false; }, [this] { ++restarts_; }};
};
test::MinisignSigner* UpdateCommandsTest::signer_ = nullptr;

TEST_F(UpdateCommandsTest, FindsAnUpdateThenInstallsItAndRestarts) {
  auto marker = home_.home() / "started";
  std::string package = script_package(marker, 200000);
  publish("0.4.0", package);
  // The restart starts the program found at APPIMAGE, as the shell's does.
  services_.restart = [&] {
    ++restarts_;
    EXPECT_EQ(test::run_program({appimage_.string(), "--updated"}), 0);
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
  EXPECT_EQ(std::distance(fs::directory_iterator(appimage_.parent_path()), {}), 1);
  // The install leaves the pending update in place.
  ASSERT_TRUE(pending_.copy());
  EXPECT_EQ(pending_.copy()->version, "0.4.0");
}

TEST_F(UpdateCommandsTest, ProgressRisesToThePackageSize) {
  const std::size_t size = 300000;
  for (bool chunked : {false, true}) {
    std::string package = script_package(home_.home() / "m", size);
    package.back() = chunked ? 'c' : 'l';
    std::string path = chunked ? "/pkg/chunked" : "/pkg/plain";
    if (chunked)
      server_.serve_chunked(path, package, 8192);
    else
      server_.serve(path, package);
    serve_feed(chunked ? "0.4.1" : "0.4.0", path, signer_->sign(package));
    ASSERT_TRUE(check().ok());
    sink_.clear();
    ASSERT_TRUE(install().ok());

    auto events = progress();
    ASSERT_GE(events.size(), 2u) << "chunked " << chunked;
    std::uint64_t last = 0;
    for (const auto& [done, total] : events) {
      EXPECT_GT(done, last);
      last = done;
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
  auto before = install();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error(), "Aucune mise à jour à installer.");
  EXPECT_EQ(err, "[update] Aucune mise à jour à installer.\n");

  publish("0.4.0", "package");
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
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(read_file(appimage_), package);
}

TEST_F(UpdateCommandsTest, ARunningGameRefusesBeforeAnyDownload) {
  std::string path = publish("0.4.0", "package");
  ASSERT_TRUE(check().ok());
  services_.game_running = [] { return true; };
  testing::internal::CaptureStderr();
  auto r = install();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Ferme Minecraft avant de mettre à jour le launcher.");
  EXPECT_EQ(err, "");
  EXPECT_EQ(server_.count(path), 0u);
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_EQ(read_file(appimage_), "#!/bin/sh\nexit 3\n");
}

TEST_F(UpdateCommandsTest, AnUnverifiedPackageIsNeverInstalled) {
  const std::string package = script_package(home_.home() / "m", 5000);
  std::string tampered = package;
  tampered[100] ^= 1;
  test::MinisignSigner other;
  std::string comment_edited = signer_->sign(package);
  comment_edited.insert(comment_edited.find("\ntrusted comment: ") + 18, "x");
  struct Case {
    const char* what;
    std::string served;
    std::string signature;
    std::string reason;
  } cases[] = {
      {"tampered", tampered, signer_->sign(package),
       "la signature du paquet ne correspond pas à son contenu"},
      {"tampered legacy", tampered, signer_->sign(package, true),
       "la signature du paquet ne correspond pas à son contenu"},
      {"other key", package, other.sign(package),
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
    EXPECT_TRUE(pending_.copy()) << c.what;
  }
  EXPECT_EQ(restarts_, 0);
}

TEST_F(UpdateCommandsTest, DownloadAndInstallationFailuresKeepTheUpdate) {
  publish("0.4.0", "package");
  ASSERT_TRUE(check().ok());

  server_.serve("/pkg/0.4.0", "gone", 404);
  auto r = install();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Téléchargement de la mise à jour impossible : HTTP status client error (404 Not "
            "Found) for url (" +
                server_.url("/pkg/0.4.0") + ")");
  EXPECT_TRUE(sink_.events().empty());

  server_.serve("/pkg/0.4.0", "package");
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
  server_.serve_stalled("/pkg/slow", "first half");
  serve_feed("0.4.0", "/pkg/slow", signer_->sign("first halfsecond half"));
  ASSERT_TRUE(check().ok());

  auto first = std::async(std::launch::async, [this] { return install(); });
  ASSERT_TRUE(server_.wait_for_requests(2));  // the feed, then the package
  auto second = install();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Une mise à jour est déjà en cours d'installation.");
  server_.release_stalled();
  auto r = first.get();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Téléchargement de la mise à jour impossible : ")) << r.error();

  // Once the first one is over, installing works again.
  publish("0.4.0", "complete");
  ASSERT_TRUE(check().ok());
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(read_file(appimage_), "complete");
}

}  // namespace
}  // namespace tavrin::update
