/*
 * Takes one update from feed to restart through the dispatcher, with a local feed server, an HTTPS
 * package server and a throwaway signing key. check_update leaves its find in the shared
 * PendingUpdate, and install_update takes it from there, so the order of calls decides each
 * answer. The install replaces the file named by APPIMAGE, reports progress to the sink and asks
 * the window to restart.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

#include "fixtures/command_harness.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "fixtures/minisign_signer.h"
#include "fixtures/test_context.h"
#include "game/console/console.h"
#include "update/pending_update.h"
#include "update/updater.h"

namespace tavrin {
namespace {

// The lock lets emit run on any thread. The test reads payloads without it, so it may do so only
// once the install has answered.
struct Sink : EventSink {
  std::mutex mu;
  std::vector<std::string> payloads;
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mu);
    if (event == "update-progress") payloads.push_back(std::move(payload));
  }
};

// Only restarts are counted; the null result reports success.
struct Window : WindowControl {
  std::atomic<int> restarts{0};
  void show_and_focus() override {}
  void hide() override {}
  void minimize() override {}
  void exit(int) override {}
  std::optional<std::string> restart() override {
    ++restarts;
    return std::nullopt;
  }
};

TEST(UpdateCommands, CheckThenInstallThroughTheDispatcher) {
  test::HomeSandbox home;
  auto appimage = home.home() / "Tavrin.AppImage";
  test::write_file(appimage, "old");
  setenv("APPIMAGE", appimage.c_str(), 1);
  // Names the folder of the running test program, found through the Linux link /proc/self/exe.
  setenv("APPDIR", std::filesystem::read_symlink("/proc/self/exe").parent_path().c_str(), 1);

  test::MinisignSigner signer;
  test::HttpServer server;
  test::HttpServer packages(test::HttpServer::Scheme::Https);
  const std::string package = "new launcher";
  packages.serve("/pkg", package);
  // The version stands both in the feed and in the text passed to the signer, and the signature is
  // made over the package bytes. Keep them in step when changing either.
  nlohmann::json feed = {
      {"version", "0.3.1"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", packages.url("/pkg")},
          {"signature", test::base64_encode(signer.sign(package, false, "version:0.3.1"))}}}}}};
  server.serve("/latest.json", feed.dump());

  update::UpdaterConfig config;
  config.endpoint = server.url("/latest.json");
  config.pubkey = signer.public_key_base64();
  config.current_version = "0.3.0";
  // The package server's certificate comes from a test authority, which the client has to be told
  // to accept.
  config.http.ca_file = test::HttpServer::ca_file();
  PendingUpdate pending;
  Console console;
  Sink sink;
  Window window;
  test::TestContext ctx{
      {.console = &console, .pending_update = &pending, .events = &sink, .window = &window}};
  ctx->updater = config;
  test::CommandHarness h(ctx);

  // Nothing has been checked yet, so there is no pending update to install.
  auto nothing = h.call("install_update");
  EXPECT_FALSE(nothing.ok);
  EXPECT_EQ(nothing.text(), "Aucune mise à jour à installer.");

  auto found = h.call("check_update");
  ASSERT_TRUE(found.ok) << found.json;
  EXPECT_EQ(found.json, R"({"version":"0.3.1"})");

  set_console_running(console, true);
  auto refused = h.call("install_update");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text(), "Ferme Minecraft avant de mettre à jour le launcher.");
  // The refusal comes before the download: the package was not requested even once.
  EXPECT_EQ(packages.count("/pkg"), 0u);

  set_console_running(console, false);
  // No second check is made, so the refused attempt must have left the pending update in place.
  auto installed = h.call("install_update");
  EXPECT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(test::read_file(appimage), package);
  EXPECT_EQ(window.restarts, 1);
  ASSERT_FALSE(sink.payloads.empty());
  // "new launcher" is 12 bytes long, so the last progress event has to read 12 of 12.
  EXPECT_EQ(sink.payloads.back(), R"({"done":12,"total":12})");
  // Environment variables belong to the whole process and would otherwise carry over into later
  // tests.
  unsetenv("APPIMAGE");
  unsetenv("APPDIR");
}

}  // namespace
}  // namespace tavrin
