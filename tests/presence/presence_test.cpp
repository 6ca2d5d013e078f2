/*
 * Checks the Discord presence from the bytes of a single frame up to whole sessions with a fake
 * Discord on a socket in a sandboxed home. The first tests call the framing, socket search and
 * payload functions directly. The later ones drive a Presence by starting it, changing its state
 * and switching it on or off, then compare the frames the fake recorded with exact JSON text. That
 * text shares its values with config_for and carries this process's id, and the nonce is blanked
 * because it differs in each message. A fake has to be listening before the call that should reach
 * it, and the frames are waited for before they are compared.
 */
#include "presence/presence.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "fixtures/fake_discord.h"
#include "fixtures/home_sandbox.h"
#include "presence/discord_ipc.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::FakeDiscord;

// kHandshake spells this id out again, so the two have to change together.
constexpr const char* kAppId = "123456789012345678";

// The returned function owns the map, so it may outlive the caller's argument. A name that isn't
// in the map gives nullopt, which keeps an unset variable apart from an empty one.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The invite, site and host set here reappear literally in the expected JSON below. The lookup
// knows XDG_RUNTIME_DIR alone, so variables of the machine running the tests don't steer the
// search.
PresenceConfig config_for(const fs::path& runtime_dir) {
  PresenceConfig c;
  c.application_id = kAppId;
  c.invite_url = "https://discord.gg/essai";
  c.site_url = "https://site.essai";
  c.server_host = "play.essai";
  c.env = env_of({{"XDG_RUNTIME_DIR", runtime_dir.string()}});
  return c;
}

// The payload with its nonce taken out, and the nonce.
std::pair<std::string, std::string> without_nonce(const std::string& payload) {
  // The raw string needs its own delimiter because the pattern itself contains a parenthesis
  // followed by a quote, which would end a plain one.
  static const std::regex re(R"re("nonce":"([0-9a-f-]{36})")re");
  std::smatch m;
  // A payload without a nonce, such as the handshake or the closing "{}", comes back unchanged
  // with an empty nonce.
  if (!std::regex_search(payload, m, re)) return {payload, ""};
  return {std::regex_replace(payload, re, R"("nonce":"N")"), m[1].str()};
}

// The result is compared as text, so the keys stand in sorted order: activity before pid, and args
// before cmd before nonce. The process id is this one's, since Presence runs inside the test.
std::string activity_frame(const std::string& activity) {
  return R"({"args":{"activity":)" + activity + R"(,"pid":)" + std::to_string(::getpid()) +
         R"(},"cmd":"SET_ACTIVITY","nonce":"N"})";
}

// A fragment without braces that opens each activity, as "assets" and "buttons" sort before the
// other keys. It has to be defined above the strings built from it, because globals of one file
// are initialized in the order they are written.
const std::string kButtons =
    R"("assets":{"large_image":"logo","large_text":"Tavrin Games"},"buttons":[{"label":"Rejoindre le Discord","url":"https://discord.gg/essai"},{"label":"Site","url":"https://site.essai"}])";
const std::string kInLauncher =
    "{" + kButtons + R"(,"details":"Dans le launcher","state":"Prépare sa partie"})";
const std::string kPlayingNetwork =
    "{" + kButtons +
    R"(,"details":"Joue à Tavrin Games","state":"Sur play.essai","timestamps":{"start":1700000000}})";
// A game outside the network has no "state" line, only the details and the start time that the
// tests pass in.
const std::string kPlayingOther =
    "{" + kButtons + R"(,"details":"Joue à Minecraft","timestamps":{"start":1700000123}})";
const std::string kHandshake = R"({"client_id":"123456789012345678","v":1})";

TEST(DiscordFrames, HeaderIsLittleEndianOpcodeThenLength) {
  // The explicit length of 8 is needed because the bytes contain zeros, at which a plain literal
  // would end. The length 0x01020304 goes out lowest byte first, as 04 03 02 01.
  EXPECT_EQ(discord::encode_header(1, 0x01020304), std::string("\x01\0\0\0\x04\x03\x02\x01", 8));
  EXPECT_EQ(discord::encode_header(2, 2), std::string("\x02\0\0\0\x02\0\0\0", 8));
}

TEST(DiscordFrames, ReaderBoundsTheLengthBeforeReading) {
  struct Case {
    std::string bytes;
    bool ok;
    const char* why;
  };
  // A body of exactly the maximum size, so that the accepted case is complete and the case one
  // byte longer can be refused for its length alone, not for a stream that ends early.
  const std::string max_body(discord::kMaxPayload, 'x');
  const Case cases[] = {
      {discord::encode_header(1, 2) + "{}", true, "a small frame"},
      {discord::encode_header(7, 0), true, "an empty payload of any opcode"},
      {discord::encode_header(1, discord::kMaxPayload) + max_body, true, "exactly the bound"},
      {discord::encode_header(1, discord::kMaxPayload + 1) + max_body + "x", false,
       "one past the bound"},
      {discord::encode_header(1, 0xFFFFFFFFu), false, "4 GiB announced"},
      {discord::encode_header(1, 10) + "{}", false, "the stream ends inside the payload"},
      {std::string("\x01\0\0", 3), false, "the stream ends inside the header"},
  };
  for (const auto& c : cases) {
    MemorySource in(c.bytes);
    auto f = discord::read_frame(in);
    EXPECT_EQ(f.ok(), c.ok) << c.why;
  }
  const std::string two_frames = discord::encode_header(3, 2) + "{}" + "rest";
  MemorySource in(two_frames);
  auto f = discord::read_frame(in);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->opcode, 3u);
  EXPECT_EQ(f->payload, "{}");
  // Eight header bytes and two of payload make 10; "rest" has to stay in the source for whoever
  // reads the next frame.
  EXPECT_EQ(in.consumed(), 10u) << "nothing past the frame is read";
}

TEST(DiscordFrames, HandshakeReplyMustBeUtf8Json) {
  // Any JSON value is accepted, not just an object, and white space around it is allowed. Empty
  // input, text after the value and a byte that is not valid UTF-8 are refused.
  const std::pair<std::string, bool> cases[] = {
      {R"({"evt":"READY"})", true}, {"  [1, 2]\n", true},    {"null", true},      {"", false},
      {"pas json", false},          {R"({"a":1} x)", false}, {"\"\xff\"", false},
  };
  for (const auto& [payload, ok] : cases)
    EXPECT_EQ(discord::is_json_payload(payload), ok) << payload;
}

TEST(DiscordSocketSearch, VariablesPrefixesAndNumbersInOrder) {
  test::HomeSandbox box;
  const fs::path run = box.home() / "run";
  const fs::path tmp = box.home() / "tmp";
  fs::create_directories(run);
  fs::create_directories(tmp);
  // Plain empty files are enough, since the search goes by the path and doesn't check that it is a
  // socket.
  auto touch = [](const fs::path& p) { test::write_file(p, ""); };
  auto found = [](std::map<std::string, std::string> vars) {
    return discord::find_ipc_socket(env_of(std::move(vars))).value_or("(none)");
  };

  // The files pile up from here on, and each one added under run has to win over those already
  // there, so the order of these steps is part of the test.
  EXPECT_EQ(found({{"XDG_RUNTIME_DIR", run.string()}}), "(none)");
  touch(run / "discord-ipc-1");
  EXPECT_EQ(found({{"XDG_RUNTIME_DIR", run.string()}}), (run / "discord-ipc-1").string());
  // Within one number every prefix comes before the next number.
  touch(run / "snap.discord" / "discord-ipc-0");
  // Number 0 under a prefix beats number 1 directly in the directory.
  EXPECT_EQ(found({{"XDG_RUNTIME_DIR", run.string()}}),
            (run / "snap.discord" / "discord-ipc-0").string());
  touch(run / "app/com.discordapp.Discord" / "discord-ipc-0");
  // Both candidates now have number 0, so this one shows that the app/ prefix is tried before
  // snap.discord.
  EXPECT_EQ(found({{"XDG_RUNTIME_DIR", run.string()}}),
            (run / "app/com.discordapp.Discord" / "discord-ipc-0").string());

  touch(tmp / "discord-ipc-5");
  // A variable that names no directory, or is not UTF-8, is skipped.
  EXPECT_EQ(found({{"XDG_RUNTIME_DIR", (run / "absent").string()}, {"TMPDIR", tmp.string()}}),
            (tmp / "discord-ipc-5").string());
  EXPECT_EQ(found({{"XDG_RUNTIME_DIR", run.string() + "\xff"}, {"TEMP", tmp.string()}}),
            (tmp / "discord-ipc-5").string());
  // TMP is tried before TEMP, and the variable outranks the number: tmp holds only number 5 while
  // run holds a 0, yet the 5 is returned.
  EXPECT_EQ(found({{"TMP", tmp.string()}, {"TEMP", run.string()}}),
            (tmp / "discord-ipc-5").string());

  // Inside a Snap, XDG_RUNTIME_DIR's parent is searched.
  EXPECT_EQ(found({{"SNAP", "/snap/x"}, {"XDG_RUNTIME_DIR", (tmp / "snap.app").string()}}),
            (tmp / "discord-ipc-5").string());
  // Without SNAP the directory itself is searched, not its parent, and tmp/snap.app was never
  // created.
  EXPECT_EQ(found({{"XDG_RUNTIME_DIR", (tmp / "snap.app").string()}}), "(none)");
  // A parent that is the root, or no slash at all, leaves nothing to search.
  EXPECT_EQ(found({{"SNAP", "1"}, {"XDG_RUNTIME_DIR", "/run"}, {"TMPDIR", tmp.string()}}),
            (tmp / "discord-ipc-5").string());
  // SNAP that is not UTF-8 counts as unset.
  EXPECT_EQ(found({{"SNAP", "\xff"}, {"XDG_RUNTIME_DIR", run.string()}}),
            (run / "app/com.discordapp.Discord" / "discord-ipc-0").string());
}

TEST(DiscordActivity, PayloadsForEachStateWithSortedKeys) {
  // The directory doesn't matter here, as nothing connects; only the texts and links of the
  // configuration reach the payload.
  const PresenceConfig c = config_for("/nowhere");
  const std::pair<PresenceState, std::string> cases[] = {
      {PresenceInLauncher{}, kInLauncher},
      {PresencePlaying{true, 1700000000}, kPlayingNetwork},
      {PresencePlaying{false, 1700000123}, kPlayingOther},
  };
  for (const auto& [state, expected] : cases) {
    // The process id and the nonce are arguments, so the whole payload can be compared without
    // blanking anything.
    auto payload = discord::set_activity_payload(activity_json(state, c), 42, "n");
    EXPECT_EQ(payload, R"({"args":{"activity":)" + expected +
                           R"(,"pid":42},"cmd":"SET_ACTIVITY","nonce":"n"})");
  }
  // A null activity is the message that clears what Discord shows, and it still carries the
  // process id.
  EXPECT_EQ(discord::set_activity_payload(nullptr, 7, "n"),
            R"({"args":{"activity":null,"pid":7},"cmd":"SET_ACTIVITY","nonce":"n"})");
  EXPECT_EQ(discord::handshake_payload(kAppId), kHandshake);
}

class PresenceTest : public ::testing::Test {
 protected:
  fs::path run() const { return box_.home() / "run"; }
  fs::path socket_path() const { return run() / "discord-ipc-0"; }

  // The frames received so far, each as opcode and payload with the nonce blanked.
  std::vector<std::pair<std::uint32_t, std::string>> frames(const FakeDiscord& d) {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const auto& f : d.frames()) out.emplace_back(f.opcode, without_nonce(f.payload).first);
    return out;
  }

  // A new home for each test, so that a socket left by one is not found by the next.
  test::HomeSandbox box_;
};

using Frames = std::vector<std::pair<std::uint32_t, std::string>>;

TEST_F(PresenceTest, EnabledAtStartHandshakesAndShowsTheLauncher) {
  FakeDiscord discord(socket_path());
  Presence presence(config_for(run()));
  presence_start_task(presence, true);
  // No wait is needed: the start task returns with the connection already made or given up. Only
  // the fake's record of the frames may lag behind.
  EXPECT_TRUE(presence.connected());
  ASSERT_TRUE(discord.wait_for_frames(2));
  EXPECT_EQ(frames(discord), (Frames{{0, kHandshake}, {1, activity_frame(kInLauncher)}}));
  // The nonce is a fresh version 4 UUID.
  const auto nonce = without_nonce(discord.frames().at(1).payload).second;
  EXPECT_TRUE(
      std::regex_match(nonce, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                         "[0-9a-f]{12}")))
      << nonce;
}

TEST_F(PresenceTest, DisabledAtStartConnectsOnlyWhenSwitchedOn) {
  FakeDiscord discord(socket_path());
  Presence presence(config_for(run()));
  presence_start_task(presence, false);
  // While switched off a state is only stored and replaces the one before it, so the launcher
  // state is what remains after these two calls.
  set_presence_state(presence, PresencePlaying{false, 1700000123});
  set_presence_state(presence, PresenceInLauncher{});
  EXPECT_EQ(discord.connections(), 0);
  EXPECT_FALSE(presence.connected());
  ASSERT_TRUE(presence.state());
  EXPECT_TRUE(std::holds_alternative<PresenceInLauncher>(*presence.state()));

  set_presence_state(presence, PresencePlaying{false, 1700000123});
  set_presence_enabled(presence, true);  // shows the game being played at once
  set_presence_state(presence, PresenceInLauncher{});
  ASSERT_TRUE(discord.wait_for_frames(3));
  EXPECT_EQ(discord.connections(), 1);
  // The states set while it was off left no trace, apart from the last one before switching on.
  EXPECT_EQ(frames(discord), (Frames{{0, kHandshake},
                                     {1, activity_frame(kPlayingOther)},
                                     {1, activity_frame(kInLauncher)}}));
}

TEST_F(PresenceTest, SwitchingOffClearsClosesAndDisconnects) {
  FakeDiscord discord(socket_path());
  Presence presence(config_for(run()));
  presence_start_task(presence, true);
  set_presence_state(presence, PresencePlaying{true, 1700000000});
  set_presence_enabled(presence, false);
  EXPECT_FALSE(presence.connected());
  ASSERT_TRUE(discord.wait_for_closed(1));
  // Switching off first clears the activity with a null one and then sends the closing frame,
  // opcode 2 with "{}", before the socket is closed.
  EXPECT_EQ(frames(discord), (Frames{{0, kHandshake},
                                     {1, activity_frame(kInLauncher)},
                                     {1, activity_frame(kPlayingNetwork)},
                                     {1, activity_frame("null")},
                                     {2, "{}"}}));
  // Every message had its own nonce.
  std::set<std::string> nonces;
  // Only opcode 1 carries a nonce. Three activities were sent (launcher, game, null), so three
  // different nonces are expected.
  for (const auto& f : discord.frames())
    if (f.opcode == 1) nonces.insert(without_nonce(f.payload).second);
  EXPECT_EQ(nonces.size(), 3u);

  // Off while not connected sends nothing; the state changes while off are only stored.
  set_presence_enabled(presence, false);
  set_presence_state(presence, PresenceInLauncher{});
  EXPECT_EQ(discord.frames().size(), 5u);
  EXPECT_EQ(discord.connections(), 1);
  // On again: a new connection shows the stored state.
  set_presence_enabled(presence, true);
  // Five frames from before, plus a handshake and one activity on the new connection, make seven.
  // The exact count that follows rules out a state sent twice.
  ASSERT_TRUE(discord.wait_for_frames(7));
  EXPECT_EQ(discord.frames().size(), 7u);
  EXPECT_EQ(discord.connections(), 2);
  EXPECT_EQ(frames(discord).back(),
            (std::pair<std::uint32_t, std::string>{1, activity_frame(kInLauncher)}));
}

TEST_F(PresenceTest, ADiscordRestartIsNoticedAtTheNextPushAndRetriedOnce) {
  Presence presence(config_for(run()));
  {
    // The scope ends the first fake before the second one takes over the same socket path, while
    // the Presence outlives both and still holds its old connection.
    FakeDiscord first(socket_path());
    presence_start_task(presence, true);
    ASSERT_TRUE(first.wait_for_frames(2));
    first.stop();
  }
  FakeDiscord second(socket_path());
  // The push over the dead connection fails, and the same call connects again and sends the state,
  // so the caller needn't try a second time.
  set_presence_state(presence, PresencePlaying{true, 1700000000});
  EXPECT_TRUE(presence.connected());
  ASSERT_TRUE(second.wait_for_frames(2));
  EXPECT_EQ(frames(second), (Frames{{0, kHandshake}, {1, activity_frame(kPlayingNetwork)}}));
}

TEST_F(PresenceTest, NoDiscordOrABadHandshakeShowsNothing) {
  Presence presence(config_for(run()));
  presence_start_task(presence, true);  // no socket at all
  EXPECT_FALSE(presence.connected());
  for (auto mode : {FakeDiscord::Handshake::NotJson, FakeDiscord::Handshake::Huge}) {
    FakeDiscord discord(socket_path(), mode);
    // The presence stays switched on after a failed attempt, so setting a state, even the same
    // one, tries to connect again. That is how each fake in the loop gets its handshake.
    set_presence_state(presence, PresenceInLauncher{});
    EXPECT_FALSE(presence.connected());
    EXPECT_EQ(frames(discord), (Frames{{0, kHandshake}})) << "no activity after a bad handshake";
    EXPECT_TRUE(discord.wait_for_closed(1)) << "the socket is closed";
  }
}

// A Discord that accepts the connection and never answers must not hold the lock for long:
// `play` waits for it before it replies.
TEST_F(PresenceTest, ASilentDiscordReleasesTheLockAfterTheSocketTimeout) {
  FakeDiscord discord(socket_path(), FakeDiscord::Handshake::Silent);
  Presence presence(config_for(run()));
  // launch::async forces a real thread; a deferred task would not run until someone waited for it.
  // Both futures are declared after the presence and the fake, so their destructors join the
  // threads before those objects go.
  auto on = std::async(std::launch::async, [&] { presence_start_task(presence, true); });
  ASSERT_TRUE(discord.wait_for_frames(1));  // the handshake is in, the lock is held
  auto play = std::async(std::launch::async, [&] {
    set_presence_state(presence, PresencePlaying{true, 1});
  });
  // The bound is generous: it only has to tell a socket timeout that ends the wait from a lock
  // that is held for good.
  EXPECT_EQ(on.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(play.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(presence.connected());
  ASSERT_TRUE(presence.state());
  // The state is stored even though it could not be shown, so a later connection can still send
  // it.
  EXPECT_TRUE(std::holds_alternative<PresencePlaying>(*presence.state()));
}

}  // namespace
}  // namespace tavrin
