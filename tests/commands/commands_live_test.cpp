/*
 * Runs commands against local servers speaking the real protocols: a game server ping, the site's
 * HTTP feed and Discord's local socket. Each test starts its fake peer, points the options or
 * configuration at it, and calls the command through the harness. The first two show that a peer's
 * failure becomes null or false fields in a successful reply; the last follows a saved setting
 * through to the frames Discord receives.
 */
#include <gtest/gtest.h>

#include <memory>

#include "fixtures/command_harness.h"
#include "fixtures/fake_discord.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "fixtures/ping_server.h"
#include "fixtures/test_context.h"
#include "presence/presence.h"
#include "site/site_feed.h"
#include "status/server_status.h"
#include "store/app_state.h"
#include "store/store_file.h"

namespace tavrin {
namespace {

TEST(LiveCommands, ServerStatusAnswersARecordAndRejectsOnlyBadArguments) {
  test::HomeSandbox home;
  test::TestContext ctx;
  StatusOptions status;
  status.dns.resolv_conf = home.home() / "resolv.conf";
  test::write_file(status.dns.resolv_conf, "nameserver 127.0.0.1\n");
  // Both the resolver file and this override name the loopback address, which keeps lookups on
  // this machine.
  status.dns.servers = "127.0.0.1:9";
  ctx->status = status;
  test::CommandHarness h(ctx);

  test::PingServer server(test::PingServer::response(
      R"({"players":{"online":3,"max":20},"favicon":"data:image/png;base64,AA"})"));
  auto a =
      h.call("server_status", R"({"host":"127.0.0.1:)" + std::to_string(server.port()) + R"("})");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_FALSE(a.sync);
  EXPECT_EQ(a.json, R"({"online":true,"players":3,"max":20,"favicon":"data:image/png;base64,AA"})");

  // An unreachable server is still a successful answer, with online false and the other fields
  // null. Only bad arguments, such as a missing or numeric host, make the command itself fail.
  auto offline = h.call("server_status", R"({"host":"127.0.0.1:1"})");
  ASSERT_TRUE(offline.ok);
  EXPECT_EQ(offline.json, R"({"online":false,"players":null,"max":null,"favicon":null})");

  auto missing = h.call("server_status", "{}");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text(),
            "invalid args `host` for command `server_status`: command "
            "server_status missing required key host");
  EXPECT_FALSE(h.call("server_status", R"({"host":25565})").ok);
}

TEST(LiveCommands, SiteFeedAlwaysAnswers) {
  test::HttpServer server;
  server.serve("/api/launcher/news", R"({"items":[]})");
  // One endpoint fails while the other answers. News is therefore an empty list, meaning "asked
  // and none", while modes and votes are null, meaning "not known".
  server.serve("/api/launcher/status", "", 500);
  test::TestContext ctx;
  SiteFeedOptions site;
  site.base_url = server.url();
  ctx->site_feed = site;
  test::CommandHarness h(ctx);
  auto a = h.call("site_feed");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.json, R"({"news":[],"modes":null,"votes":null})");
}

// The setting saved from the settings page switches the Discord activity on and off.
TEST(LiveCommands, SavingDiscordPresenceSwitchesTheActivity) {
  test::HomeSandbox home;
  const auto run = home.home() / "run";
  test::FakeDiscord discord(run / "discord-ipc-0");
  PresenceConfig config;
  config.application_id = "123456789012345678";
  // Only the runtime folder is answered, so the socket search ends at the fake in the sandbox and
  // not at a Discord running on the machine.
  config.env = [run](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_RUNTIME_DIR") return run.string();
    return std::nullopt;
  };
  Presence presence(config);
  auto paths = data_paths();
  AppState state(*paths, load_store(paths->root / "launcher.json"));
  test::TestContext ctx{{.app_state = &state, .presence = &presence}};
  test::CommandHarness h(ctx);

  presence_start_task(presence, false);
  // Presence is already off, but the stored setting starts as true. Saving false first makes the
  // next true a real change; without it that save would match the stored value and switch nothing.
  ASSERT_TRUE(h.call("save_settings", R"({"settings":{"discordPresence":false}})").ok);
  ASSERT_TRUE(h.call("save_settings", R"({"settings":{"discordPresence":true}})").ok);
  ASSERT_TRUE(discord.wait_for_frames(2));
  // In Discord's socket protocol opcode 0 is the handshake, which has to come before the activity
  // frame.
  EXPECT_EQ(discord.frames()[0].opcode, 0u);
  EXPECT_EQ(discord.frames()[1].json()["args"]["activity"]["details"], "Dans le launcher");
  ASSERT_TRUE(h.call("save_settings", R"({"settings":{"discordPresence":false}})").ok);
  // Waiting for the close makes sure the last frames have arrived before they are counted: a null
  // activity to clear the display, then opcode 2 to close.
  ASSERT_TRUE(discord.wait_for_closed(1));
  ASSERT_EQ(discord.frames().size(), 4u);
  EXPECT_TRUE(discord.frames()[2].json()["args"]["activity"].is_null());
  EXPECT_EQ(discord.frames()[3].opcode, 2u);
  // Both the activity and its removal travelled over the same connection.
  EXPECT_EQ(discord.connections(), 1);
}

}  // namespace
}  // namespace tavrin
