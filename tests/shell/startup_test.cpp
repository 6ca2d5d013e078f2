// What the launcher's own process loads while it starts its window and page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "fixtures/desktop_session.h"
#include "fixtures/home_sandbox.h"

namespace tavrin::test {
namespace {

bool machine_has_render_node() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end;
       it.increment(ec))
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

// The GL libraries mapped by a process.
std::vector<std::string> gl_libraries(pid_t pid) {
  std::istringstream maps(read_file("/proc/" + std::to_string(pid) + "/maps"));
  std::vector<std::string> found;
  for (std::string line; std::getline(maps, line);)
    for (const char* name : {"swrast_dri", "libLLVM", "libEGL_mesa"})
      if (line.find(name) != std::string::npos &&
          std::find(found.begin(), found.end(), name) == found.end())
        found.push_back(name);
  return found;
}

TEST(LauncherStart, WithoutAGpuTheLaunchersOwnProcessLoadsNoGlDriver) {
  if (!std::filesystem::exists(DesktopSession::launcher_path()))
    GTEST_SKIP() << "the launcher is not built (shell disabled)";
  if (machine_has_render_node()) GTEST_SKIP() << "this machine has a GPU";
  DesktopSession desktop;
  const auto replies = desktop.home() / "canned-replies.json";
  write_file(replies, R"({
    "get_catalogue": {"error": "Impossible de récupérer la configuration du jeu."},
    "list_skins": {"value": {"library": [], "defaults": []}},
    "check_update": {"value": null}
  })");
  desktop.set_env("TAVRIN_TEST_REPLIES", replies.string());
  auto l = desktop.launch();
  ASSERT_TRUE(l->wait_line("page-loaded"));
  ASSERT_FALSE(desktop.wait_visible_window("Tavrin Launcher").empty());
  // The page (and WebKit's web process, which draws the 3D skin with software GL) works.
  EXPECT_EQ(
      DesktopSession::eval(*l, "return !!document.createElement('canvas').getContext('webgl2');"),
      "true");
  EXPECT_EQ(gl_libraries(l->pid()), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrin::test
