// The 3D skin of the home screen in the launcher's own web view, read back from screenshots of
// its window: with the animation off it is drawn once its texture has loaded, and a poke's
// tint goes away. WebKit, which does not composite here, shows a WebGL canvas one frame late.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fixtures/desktop_session.h"
#include "fixtures/eventually.h"
#include "fixtures/home_sandbox.h"

namespace tavrin::test {
namespace {

using nlohmann::json;

// A plain grey 64 by 64 skin: lit, it stays grey on the green hero; tinted, red wins.
constexpr char kGreySkin[] =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAYAAACqaXHeAAAAlklEQVR4nO3QMQ0AMAzAsPK"
    "HUpIrDB/L4T/K7O772egArQE6QGuADtAaoAO0BugArQE6QGuADtAaoAO0BugArQE6QGuADtAaoAO0BugArQE6QGuA"
    "DtAaoAO0BugArQE6QGuADtAaoAO0BugArQE6QGuADtAaoAO0BugArQE6QGuADtAaoAO0BugArQE6QGuADtAaoAO0A0"
    "y00sKmtab/AAAAAElFTkSuQmCC";

struct Census {
  int model = 0;   // lit grey pixels
  int tinted = 0;  // of which red wins clearly
};

class SkinViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(DesktopSession::launcher_path()))
      GTEST_SKIP() << "the launcher is not built (shell disabled)";
    desktop_ = std::make_unique<DesktopSession>();
    const auto home = desktop_->home();
    // A signed-in player with the animated skin switched off.
    write_file(
        home / ".tavrinlauncher" / "launcher.json",
        json{{"settings", {{"animatedSkin", false}}},
             {"accounts", {{{"uuid", "u-steve"}, {"name", "Steve"}, {"skinUrl", kGreySkin}}}},
             {"activeAccount", "u-steve"},
             {"onboarded", true},
             {"recentServers", json::array()}}
            .dump());
    json profile = {{"uuid", "u-steve"},
                    {"name", "Steve"},
                    {"skin", {{"url", kGreySkin}, {"model", "classic"}}},
                    {"capes", json::array()}};
    json replies = {
        {"restore_session", {{"value", profile}}},
        {"get_catalogue", {{"error", "Impossible de récupérer la configuration du jeu."}}},
        {"list_skins", {{"value", {{"library", json::array()}, {"defaults", json::array()}}}}},
        {"site_feed", {{"value", {{"news", nullptr}, {"modes", nullptr}, {"votes", nullptr}}}}},
        {"server_status",
         {{"value",
           {{"online", false}, {"players", nullptr}, {"max", nullptr}, {"favicon", nullptr}}}}},
        {"check_update", {{"value", nullptr}}}};
    write_file(home / "canned-replies.json", replies.dump());
    desktop_->set_env("TAVRIN_TEST_REPLIES", (home / "canned-replies.json").string());
  }

  // The 3D canvas's box in the window, waiting for it.
  json canvas_box(Child& l) {
    return json::parse(DesktopSession::eval(l, R"JS(
      for (let i = 0; i < 600; i++) {
        const c = document.querySelector('canvas[aria-label="Aperçu 3D de ton skin"]');
        if (c) {
          const r = c.getBoundingClientRect();
          return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };
        }
        await new Promise((r) => setTimeout(r, 50));
      }
      return null;)JS"),
                       nullptr, false);
  }

  // The pixels of `box` in the window as it is on screen.
  Census census(const std::string& window, const json& box) {
    const auto shot = desktop_->home() / "canvas.ppm";
    std::ostringstream crop;
    crop << box["w"].get<int>() << "x" << box["h"].get<int>() << "+" << box["x"].get<int>() << "+"
         << box["y"].get<int>();
    int status = 1;
    desktop_->run({"import", "-window", window, "-crop", crop.str(), "-depth", "8", shot.string()},
                  &status);
    EXPECT_EQ(status, 0) << "screenshot";
    const std::string ppm = read_file(shot);
    // P6, width, height, 255, one white space, then the RGB bytes.
    std::istringstream header(ppm);
    std::string magic;
    int w = 0, h = 0, max = 0;
    header >> magic >> w >> h >> max;
    const auto start = static_cast<std::size_t>(header.tellg()) + 1;
    Census c;
    if (magic != "P6" || ppm.size() < start + std::size_t(w) * h * 3) return c;
    for (std::size_t i = start; i + 2 < ppm.size(); i += 3) {
      const int r = static_cast<unsigned char>(ppm[i]), g = static_cast<unsigned char>(ppm[i + 1]),
                b = static_cast<unsigned char>(ppm[i + 2]);
      const bool grey = std::abs(r - g) < 24 && std::abs(g - b) < 24 && r > 110;
      const bool red = r > g + 60 && r > b + 60;
      if (grey || red) ++c.model;
      if (red) ++c.tinted;
    }
    return c;
  }

  std::unique_ptr<DesktopSession> desktop_;
};

TEST_F(SkinViewTest, AStillSkinIsShownOnceLoadedAndAPokesTintGoesAway) {
  auto l = desktop_->launch();
  ASSERT_TRUE(l->wait_line("page-loaded"));
  const std::string window = desktop_->wait_visible_window("Tavrin Launcher");
  ASSERT_FALSE(window.empty());
  const json box = canvas_box(*l);
  ASSERT_TRUE(box.is_object()) << "no 3D canvas on home";

  Census drawn;
  EXPECT_TRUE(eventually([&] { return (drawn = census(window, box)).model > 2000; },
                         std::chrono::seconds(30), std::chrono::milliseconds(200)))
      << "the still skin is not on screen: " << drawn.model << " pixels of it";
  EXPECT_EQ(drawn.tinted, 0);

  // A click on the model: tinted for 500 ms, then grey again on screen.
  EXPECT_EQ(DesktopSession::eval(*l, R"JS(
    const c = document.querySelector('canvas[aria-label="Aperçu 3D de ton skin"]');
    const r = c.getBoundingClientRect();
    const at = { clientX: r.x + r.width / 2, clientY: r.y + r.height * 0.45, bubbles: true };
    c.dispatchEvent(new PointerEvent('pointerdown', at));
    c.dispatchEvent(new MouseEvent('click', at));
    return true;)JS"),
            "true");
  Census after;
  EXPECT_TRUE(eventually([&] { return (after = census(window, box)).tinted > drawn.model / 2; },
                         std::chrono::seconds(5), std::chrono::milliseconds(20)))
      << "no tint seen: " << after.tinted << " red pixels";
  EXPECT_TRUE(eventually([&] { return (after = census(window, box)).tinted == 0; },
                         std::chrono::seconds(10), std::chrono::milliseconds(200)))
      << "the tint stayed on screen after the poke: " << after.tinted << " red pixels";
  EXPECT_GT(after.model, 2000);
}

}  // namespace
}  // namespace tavrin::test
