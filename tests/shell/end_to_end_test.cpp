// The launcher as a player meets it, from the Mods tab to the end of a game: the real test
// build on a private desktop with its own unlocked keyring holding the player's session, the
// signed configuration in TAVRIN_MANIFEST_DIR, and the game hosts, Modrinth and the site on
// loopback. The page is driven through the test build's script hook, as a player would click;
// a screenshot of each step is left in <build>/end-to-end/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "auth/session.h"
#include "build_settings.h"
#include "fixtures/auth_fakes.h"
#include "fixtures/desktop_session.h"
#include "fixtures/fake_modrinth.h"
#include "fixtures/french_locale.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "fixtures/play_world.h"
#include "fixtures/private_keyring.h"
#include "fixtures/skin_images.h"
#include "fixtures/stand_in_game.h"
#include "game/manifest/fetch.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Page helpers every step starts with: waiting on a condition (within one hook answer), and
// finding elements by their accessible text.
constexpr char kPrelude[] = R"JS(
const until = async (f, what, ms = 45000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = f();
    if (v) return v;
    if (Date.now() > end) throw new Error('waited in vain for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
};
const named = (selector, name) => [...document.querySelectorAll(selector)].find(
  (e) => (e.getAttribute('aria-label') ?? e.textContent ?? '').trim() === name);
const starting = (selector, text) => [...document.querySelectorAll(selector)].find(
  (e) => (e.textContent ?? '').trim().startsWith(text));
const nav = (name) => named('nav[aria-label=Sections] button', name);
const shows = (text) => document.body.innerText.includes(text);
const painted = async () => {
  await document.fonts.ready;
  // Opening and closing transitions run out; endless ones (a spinner) are left alone.
  const ends = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
  await Promise.all(ends.map((a) => a.finished.catch(() => {})));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
};
)JS";

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(DesktopSession::launcher_path()))
      GTEST_SKIP() << "the launcher is not built (shell disabled)";
    desktop_ = std::make_unique<DesktopSession>();
    // As on a French desktop: the launcher takes its locale from the environment.
    french_ = std::make_unique<FrenchLocale>();
    ASSERT_TRUE(french_->active()) << french_->error();
    desktop_->set_env("LC_ALL", "fr_FR.UTF-8");
    world_ = std::make_unique<PlayWorld>(desktop_->home() / "signed");
    paths_ = *data_paths_in(desktop_->home());
    // The page lists only catalogue mods with a category.
    for (auto& mod : world_->manifest["mods"])
      if (!mod["hidden"].get<bool>()) mod["category"] = "Performance";
    world_->sign();
    out_ = fs::path(TAVRIN_BINARY_DIR) / "end-to-end";
    fs::remove_all(out_);
    fs::create_directories(out_);
  }

  // A Secret Service of the desktop's own, unlocked, with the player's session stored under
  // the launcher's service as the launcher itself writes it.
  void keyring_with_session() {
    keyring_ = std::make_unique<PrivateKeyring>();
    desktop_->set_env("DBUS_SESSION_BUS_ADDRESS", keyring_->bus().address());
    const Session s = PlayWorld::session();
    // The launcher reads the profile again at start: the Minecraft services on loopback, with
    // the skin beside them.
    services_.serve(kProfilePath,
                    json{{"id", undashed(s.profile.uuid)},
                         {"name", s.profile.name},
                         {"skins",
                          {{{"id", "s1"},
                            {"state", "ACTIVE"},
                            {"url", services_.url("/skins/steve.png")},
                            {"variant", "CLASSIC"}}}},
                         {"capes", json::array()}}
                        .dump(),
                    200, "application/json");
    services_.serve("/skins/steve.png", png_image(64, 64), 200, "image/png");
    int status = 1;
    // One chunk: the count byte, then the record.
    desktop_->run({"sh", "-c",
                   "printf '\\001%s' \"$1\" | secret-tool store --label='Tavrin Launcher' "
                   "service \"$2\" username \"$3\"",
                   "sh", session_record(s), settings::kAppId, "v2:session:" + s.profile.uuid},
                  &status);
    ASSERT_EQ(status, 0) << "secret-tool store";
    // The account as the launcher recorded it; the window stays as it is when the game starts.
    write_file(paths_.root / "launcher.json",
               json{{"settings", {{"onLaunch", "keep"}}},
                    {"accounts",
                     {{{"uuid", s.profile.uuid}, {"name", s.profile.name}, {"skinUrl", nullptr}}}},
                    {"activeAccount", s.profile.uuid},
                    {"onboarded", true}}
                   .dump());
  }

  // A project with one required dependency, and a search that finds the project.
  void publish_on_modrinth() {
    const std::vector<std::string> game = {world_->hosts.version};
    modrinth_.publish({.id = "lib-1",
                       .project_id = "P-lib",
                       .files = {{"tinylib-1.0.0.jar", fabric_mod_jar("tinylib")}},
                       .game_versions = game});
    modrinth_.publish({.id = "map-1",
                       .project_id = "P-map",
                       .files = {{"minimap-1.0.0.jar", fabric_mod_jar("minimap")}},
                       .dependencies = {{.project_id = "P-lib"}},
                       .game_versions = game});
    modrinth_.alias("minimap", "P-map");
    // Only the player's words find it: the dialog's first, empty search finds nothing.
    modrinth_.server().on(
        "GET", "/v2/search", [](const httplib::Request& req, httplib::Response& res) {
          json hits = json::array();
          if (req.get_param_value("query") == "mini")
            hits.push_back({{"project_id", "P-map"},
                            {"slug", "minimap"},
                            {"title", "Minimap"},
                            {"description", "Une carte dans un coin de l'écran."},
                            {"author", "cartographe"},
                            {"icon_url", nullptr},
                            {"downloads", 12345}});
          res.set_content(json{{"hits", hits}, {"total_hits", hits.size()}}.dump(),
                          "application/json");
        });
  }

  // The news, mode status and votes of the site, all empty.
  void serve_site() {
    site_.serve("/api/launcher/news", R"({"items":[]})", 200, "application/json");
    site_.serve("/api/launcher/status", R"({"servers":[]})", 200, "application/json");
    site_.serve("/api/launcher/votes", R"({"votes":[]})", 200, "application/json");
  }

  // The first catalogue mod is held on the game hosts until the test lets it go, so that the
  // install progress can be seen.
  void hold_a_catalogue_mod() {
    const std::string url = world_->manifest["mods"][0]["file"]["url"];
    const std::string path = url.substr(url.find("/cdn/"));
    httplib::Client client(world_->hosts.server().url());
    auto got = client.Get(path);
    ASSERT_TRUE(got && got->status == 200);
    world_->hosts.server().serve_held(path, got->body, "application/java-archive");
  }

  std::unique_ptr<Child> start() {
    const auto replies = desktop_->home() / "canned-replies.json";
    // Nothing else leaves the machine: no update feed, no skin files of a game not yet there,
    // no ping of a server name that resolves nowhere.
    write_file(replies, R"({
      "check_update": {"value": null},
      "list_skins": {"value": {"library": [], "defaults": []}},
      "server_status": {"value": {"online": false, "players": null, "max": null, "favicon": null}}
    })");
    desktop_->set_env("TAVRIN_TEST_REPLIES", replies.string());
    desktop_->set_env(kManifestDirVariable, world_->manifest_dir().string());
    desktop_->set_env("TAVRIN_SITE_URL", site_.url());
    // The hosts, keys and services of this test, in place before the page's first calls.
    json prepare = world_->prepare_play_args();
    prepare["modrinthApi"] = modrinth_.api();
    prepare["authServices"] = services_.url();
    const auto prepare_file = desktop_->home() / "prepare-play.json";
    write_file(prepare_file, prepare.dump());
    desktop_->set_env("TAVRIN_TEST_PREPARE", prepare_file.string());
    auto l = desktop_->launch();
    EXPECT_TRUE(l->wait_line("ready")) << "no setup";
    EXPECT_TRUE(l->wait_line("page-loaded"));
    return l;
  }

  std::string step(Child& l, const std::string& body) {
    return DesktopSession::eval(l, std::string(kPrelude) + body);
  }

  // The page as last drawn: two frames after the step, so that what it awaited is on screen.
  void screenshot(Child& l, const std::string& name) {
    EXPECT_EQ(step(l, "await painted(); return true;"), "true");
    int status = 1;
    desktop_->run({"import", "-window", "root", (out_ / (name + ".png")).string()}, &status);
    EXPECT_EQ(status, 0) << "screenshot " << name;
  }

  std::unique_ptr<FrenchLocale> french_;
  std::unique_ptr<DesktopSession> desktop_;
  std::unique_ptr<PlayWorld> world_;
  std::unique_ptr<PrivateKeyring> keyring_;
  FakeModrinth modrinth_;
  HttpServer site_;
  HttpServer services_;  // the Minecraft services
  DataPaths paths_;
  fs::path out_;
};

TEST_F(EndToEnd, InstallFromModrinthThenPlayUntilTheGameEnds) {
  keyring_with_session();
  publish_on_modrinth();
  serve_site();
  hold_a_catalogue_mod();
  write_stand_in_script(paths_, {"log INFO net.minecraft.client.Minecraft Setting user: Steve",
                                 "out joined {token}\\n", "wait-for release", "exit 0"});
  auto l = start();

  // Signed in from the keyring: the main view, not the onboarding, and the profile read again
  // with the stored token.
  ASSERT_EQ(step(*l, "await until(() => nav('Mods'), 'the main view'); return true;"), "true");
  std::vector<RecordedRequest> profile_reads;
  for (const auto& r : services_.requests())
    if (r.path == kProfilePath) profile_reads.push_back(r);
  ASSERT_EQ(profile_reads.size(), 1u);
  EXPECT_EQ(profile_reads[0].header("Authorization"),
            "Bearer " + PlayWorld::session().minecraft_token);
  screenshot(*l, "01-start");

  // Mods tab, personal view, search.
  ASSERT_EQ(step(*l, R"JS(
    nav('Mods').click();
    (await until(() => starting('[role=tab]', 'Mes mods'), 'the personal tab')).click();
    (await until(() => named('button', 'Rechercher un mod'), 'the search button')).click();
    const input = await until(() => document.querySelector('[role=dialog] input[type=search]'), 'the field');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'mini');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await until(() => named('[role=dialog] button', 'Installer Minimap'), 'the hit');
    return true;)JS"),
            "true");
  screenshot(*l, "02-search");

  // Install: the project and its dependency.
  ASSERT_EQ(step(*l, R"JS(
    named('[role=dialog] button', 'Installer Minimap').click();
    await until(() => [...document.querySelectorAll('[role=dialog] span')].some((s) => s.textContent.trim() === 'Installé'), 'Installé');
    return true;)JS"),
            "true");
  screenshot(*l, "03-installed");
  EXPECT_TRUE(fs::exists(paths_.personal_mods / "minimap-1.0.0.jar"));
  EXPECT_TRUE(fs::exists(paths_.personal_mods / "tinylib-1.0.0.jar"));

  // Both listed.
  ASSERT_EQ(step(*l, R"JS(
    named('[role=dialog] button', 'Fermer').click();
    await until(() => !document.querySelector('[role=dialog]'), 'the dialog closed');
    await until(() => shows('2 mods') && named('[role=tabpanel] button', 'Retirer minimap') && named('[role=tabpanel] button', 'Retirer tinylib'), 'both mods');
    return true;)JS"),
            "true");
  screenshot(*l, "04-personal-mods");

  // Home, play: the install progress while a catalogue mod is held.
  ASSERT_EQ(step(*l, R"JS(
    nav('Accueil').click();
    (await until(() => starting('button', 'Jouer'), 'the play button')).click();
    await until(() => shows('Installation des mods'), 'the mods phase');
    return true;)JS"),
            "true");
  screenshot(*l, "05-installing");
  world_->hosts.server().release_stalled();

  // The stand-in game runs as the keyring's player, straight into the server, with the
  // default catalogue mod, what it requires and the two personal mods.
  ASSERT_TRUE(wait_for_file(paths_.game / "stand-in-pid"));
  const auto args = java_args(paths_);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->back(), "play.tavrin.test");
  const auto passed = [&](const std::string& value) {
    return std::find(args->begin(), args->end(), value) != args->end();
  };
  const Session player = PlayWorld::session();
  EXPECT_TRUE(passed(player.profile.name));
  EXPECT_TRUE(passed(player.minecraft_token));
  std::string uuid = player.profile.uuid;
  std::erase(uuid, '-');
  EXPECT_TRUE(passed(uuid));
  for (const char* jar :
       {"sodium-1.0.0.jar", "fabric-api-1.0.0.jar", "minimap-1.0.0.jar", "tinylib-1.0.0.jar"})
    EXPECT_TRUE(fs::exists(paths_.mods / jar)) << jar;
  EXPECT_FALSE(fs::exists(paths_.mods / "shaders-1.0.0.jar"));
  ASSERT_EQ(step(*l, R"JS(
    await until(() => starting('button', 'En jeu'), 'the running state');
    nav('Console').click();
    await until(() => shows('Setting user: Steve') && shows('joined <jeton masqué>'), 'the output');
    return true;)JS"),
            "true");
  screenshot(*l, "06-console");

  // The exit: its line in the console, and the play button back.
  write_file(paths_.game / "release", "");
  ASSERT_EQ(step(*l, R"JS(
    await until(() => shows("Minecraft s'est fermé (code 0)."), 'the exit line');
    return true;)JS"),
            "true");
  screenshot(*l, "07-console-exit");
  ASSERT_EQ(step(*l, R"JS(
    nav('Accueil').click();
    await until(() => starting('button', 'Jouer'), 'the play button again');
    return !document.querySelector('[role=dialog]');)JS"),
            "true");
  screenshot(*l, "08-after-exit");
}

}  // namespace
}  // namespace tavrin::test
