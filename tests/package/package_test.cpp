// The RPM package as a player's machine gets it: what it holds and requires, and the launcher
// unpacked from it on a private desktop.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string_view>

#include "build_settings.h"
#include "fixtures/desktop_session.h"
#include "fixtures/fake_sni_watcher.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

// These are paths as the package installs them. unpacked() maps them under the temporary root
// before a file is opened, while the menu entry test compares the Exec key with kProgram as it
// stands.
constexpr char kProgram[] = "/usr/bin/tavrin-launcher";
constexpr char kEntry[] = "/usr/share/applications/fr.tavringames.launcher.desktop";
// The package's summary, its description and the menu entry's Comment are all compared with this
// text, so the three have to change together.
constexpr char kDescription[] = "Launcher officiel de Tavrin Games";

// Runs a tool and returns its standard output, one entry per line; its messages are the
// untranslated ones whatever the locale of the test.
std::vector<std::string> tool(const std::vector<std::string>& argv, int* status = nullptr) {
  std::vector<std::string> env;
  // The inherited LC_ALL is dropped before the new one is added, because with two definitions in
  // the list it would be up to the tool which one counts.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("LC_ALL=", 0) != 0) env.emplace_back(*e);
  env.emplace_back("LC_ALL=C");
  Child c(argv, env);
  auto st = c.wait_exit();
  std::vector<std::string> out;
  while (auto l = c.wait_line("", std::chrono::seconds(2))) out.push_back(*l);
  // A wait that gave no exit status is reported as -1, so a caller that compares with 0 sees it as
  // a failure.
  if (status) *status = st.value_or(-1);
  return out;
}

// A file that can't be opened gives an empty string rather than an error, which png_size() then
// turns into 0 by 0 and entry_keys() into an empty map.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from a PNG's header; 0 by 0 when it is no PNG.
std::pair<unsigned, unsigned> png_size(const fs::path& p) {
  const std::string b = read_all(p);
  // The 24 bytes are the signature (8), the first chunk's length (4), its type (4), the width (4)
  // and the height (4). Checking the size first keeps the later compare and be32 inside the
  // string.
  if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto be32 = [&](std::size_t at) {
    unsigned v = 0;
    // The cast matters as soon as a byte is 0x80 or more: a width of 128 is stored as 00 00 00 80,
    // and a signed char would turn its last byte into 0xFFFFFF80.
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// The keys of a desktop entry's main group.
std::map<std::string, std::string> entry_keys(const fs::path& p) {
  std::map<std::string, std::string> keys;
  std::istringstream in(read_all(p));
  std::string line;
  bool main_group = false;
  while (std::getline(in, line)) {
    // Any other header, such as one for a desktop action, switches collecting off, so that its own
    // Name or Exec can't overwrite those of the main group.
    if (!line.empty() && line[0] == '[') main_group = line == "[Desktop Entry]";
    auto eq = line.find('=');
    // Only the first '=' separates, so "Exec=a=b" gives the key Exec with the value "a=b". A key
    // that comes twice keeps its last value.
    if (main_group && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// The package is unpacked once for the whole suite, and the outcome is kept in static members. The
// suite setup only records how far it got; SetUp turns that record into a skip or a failure for
// each test.
class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifdef TAVRIN_RPM_FILE
    // Without the macro rpm_ stays empty, which is how SetUp tells a tree that configures no
    // package from one whose package file is missing.
    rpm_ = TAVRIN_RPM_FILE;
    if (!fs::exists(rpm_)) return;
    char tmpl[] = "/tmp/tavrin-rpm-root.XXXXXX";
    // mkdtemp writes the chosen name over the X's, hence the local writable array.
    if (!mkdtemp(tmpl)) return;
    root_ = tmpl;
    int st = 1;
    // pipefail makes a failing rpm2cpio count, where the shell would otherwise report only cpio's
    // status. The two paths arrive as $0 and $1, so the shell doesn't split or expand them.
    tool({"bash", "-o", "pipefail", "-c", "rpm2cpio \"$0\" | cpio -idm --quiet -D \"$1\"",
          rpm_.string(), root_.string()},
         &st);
    unpacked_ = st == 0;
#endif
  }
  static void TearDownTestSuite() {
    // With an error code remove_all reports a failed removal without throwing, so the cleanup
    // can't fail the suite.
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  void SetUp() override {
    if (rpm_.empty()) {
      // A tree that builds the launcher packages it too.
      ASSERT_FALSE(fs::exists(fs::path(TAVRIN_BINARY_DIR) / "tavrin-launcher"))
          << "the launcher is built but no package is configured";
      GTEST_SKIP() << "this tree builds no launcher (shell disabled)";
    }
    ASSERT_TRUE(fs::exists(rpm_)) << rpm_ << " is missing: the package step failed";
    ASSERT_TRUE(unpacked_) << "rpm2cpio | cpio could not unpack " << rpm_;
  }

  std::vector<std::string> query(const std::vector<std::string>& options) {
    std::vector<std::string> argv{"rpm", "-qp"};
    // The options go between the query mode and the file: {"-l"} becomes rpm -qp -l followed by
    // the package path.
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(rpm_.string());
    int st = 1;
    auto out = tool(argv, &st);
    EXPECT_EQ(st, 0) << "rpm -qp failed";
    return out;
  }
  // A path of the package inside the unpacked tree.
  static fs::path unpacked(const std::string& path) {
    // The leading slash has to go, since joining a path with an absolute one drops the left side:
    // root_ / "/usr/bin" would be the machine's own /usr/bin.
    return root_ / fs::path(path).relative_path();
  }

  // GoogleTest makes a new fixture object for each test, so what the suite setup found has to be
  // static to reach them.
  static inline fs::path rpm_, root_;
  static inline bool unpacked_ = false;
};

TEST_F(PackageTest, HoldsTheLauncherItsMenuEntryIconsAndLicencesUnderItsOwnName) {
  const std::vector<std::string> expected{
      "/usr/bin/tavrin-launcher",
      "/usr/share/applications/fr.tavringames.launcher.desktop",
      "/usr/share/icons/hicolor/128x128/apps/fr.tavringames.launcher.png",
      "/usr/share/icons/hicolor/256x256/apps/fr.tavringames.launcher.png",
      "/usr/share/icons/hicolor/32x32/apps/fr.tavringames.launcher.png",
      "/usr/share/licenses/tavrin-launcher",
      "/usr/share/licenses/tavrin-launcher/Monocraft-LICENSE.txt",
      "/usr/share/licenses/tavrin-launcher/THIRD-PARTY-LICENSES.txt",
  };
  // The comparison is exact and in order, so a file added to the package needs its line here at
  // the place where rpm lists it.
  EXPECT_EQ(query({"-l"}), expected);
  // The doubled backslash hands rpm the two characters \n, which it expands itself, so that each
  // tag comes out as one line.
  EXPECT_EQ(query({"--queryformat", "%{NAME}\\n%{VERSION}\\n%{SUMMARY}\\n%{DESCRIPTION}\\n"}),
            (std::vector<std::string>{"tavrin-launcher", settings::kVersion, kDescription,
                                      kDescription}));
}

TEST_F(PackageTest, ShipsTheReleaseProgramWithoutTestHooksOrDebugInformation) {
  const auto program = unpacked(kProgram);
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << "no executable " << kProgram;
  // Only the test build reads these switches.
  EXPECT_EQ(read_all(program).find("TAVRIN_TEST_"), std::string::npos);
  int st = 1;
  // -W keeps each section on a single line, name included, which the search line by line relies
  // on.
  auto sections = tool({"readelf", "-S", "-W", program.string()}, &st);
  ASSERT_EQ(st, 0);
  for (const auto& line : sections) EXPECT_EQ(line.find(".debug_"), std::string::npos) << line;
}

TEST_F(PackageTest, LicencesCoverThePixelFontAndEveryPackageOfThePage) {
  const std::string font =
      read_all(unpacked("/usr/share/licenses/tavrin-launcher/Monocraft-LICENSE.txt"));
  EXPECT_EQ(font, read_all(fs::path(TAVRIN_SOURCE_DIR) / "ui/fonts/Monocraft-LICENSE.txt"));
  const std::string all =
      read_all(unpacked("/usr/share/licenses/tavrin-launcher/THIRD-PARTY-LICENSES.txt"));
  const auto page =
      nlohmann::json::parse(read_all(fs::path(TAVRIN_SOURCE_DIR) / "ui/package.json"));
  for (const auto& [name, version] : page["dependencies"].items()) {
    // The version and the " (" after it are part of the search, so a dependency bumped without new
    // licence texts fails, and 1.2 is not satisfied by a section for 1.2.3.
    const std::string heading = "==== " + name + " " + version.get<std::string>() + " (";
    const auto at = all.find(heading);
    ASSERT_NE(at, std::string::npos) << "no licence section for " << name;
    // The section carries a text, not only its heading.
    const auto next = all.find("\n==== ", at + heading.size());
    // The section runs to the next heading or to the end of the file. With a heading of 20
    // characters at offset 100, it has to reach beyond offset 320.
    EXPECT_GT((next == std::string::npos ? all.size() : next) - at, heading.size() + 200) << name;
  }
}

TEST_F(PackageTest, MenuEntryValidatesAndNamesTheInstalledProgramAndIcons) {
  const auto entry = unpacked(kEntry);
  int st = 1;
  auto complaints = tool({"desktop-file-validate", entry.string()}, &st);
  EXPECT_EQ(st, 0);
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(complaints.empty()) << complaints.front();

  // Looking up an absent key with [] yields an empty string, so a missing key fails its comparison
  // like a wrong value.
  auto keys = entry_keys(entry);
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Name"], "Tavrin Launcher");
  EXPECT_EQ(keys["Comment"], kDescription);
  EXPECT_EQ(keys["Categories"], "Game;");
  // The program it starts is the packaged one.
  EXPECT_EQ(keys["Exec"], kProgram);
  EXPECT_EQ(access(unpacked(keys["Exec"]).c_str(), X_OK), 0);
  // Its icon, at each size the theme looks for, in an image of that size.
  ASSERT_FALSE(keys["Icon"].empty());
  for (unsigned size : {32u, 128u, 256u}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    const auto icon =
        unpacked("/usr/share/icons/hicolor/" + dir + "/apps/" + keys["Icon"] + ".png");
    // A missing or damaged icon measures 0 by 0 and so fails here too.
    EXPECT_EQ(png_size(icon), std::make_pair(size, size)) << icon;
  }
}

TEST_F(PackageTest, RequiresEveryLinkedLibraryByItsSharedLibraryNameAndNoJava) {
  int st = 1;
  auto dynamic = tool({"readelf", "-d", "-W", unpacked(kProgram).string()}, &st);
  ASSERT_EQ(st, 0);
  std::vector<std::string> needed;
  for (const auto& line : dynamic) {
    auto open = line.find("(NEEDED)");
    auto lib = line.find('[');
    // The name is what stands between the brackets: with '[' at 40 and ']' at 50 the nine
    // characters from 41 are taken, as in "libz.so.1".
    if (open != std::string::npos && lib != std::string::npos)
      needed.push_back(line.substr(lib + 1, line.find(']', lib) - lib - 1));
  }
  // Without this bound, output that no longer parses would leave the list empty and the loop over
  // it would pass without checking a thing.
  ASSERT_GT(needed.size(), 10u) << "readelf found no libraries";

  const auto requires_list = query({"-R"});
  const std::set<std::string> requirements(requires_list.begin(), requires_list.end());
  for (const auto& lib : needed)
    EXPECT_TRUE(requirements.count(lib + "()(64bit)")) << "no requirement for " << lib;
  // The game's Java comes from the launcher's own runtime install, never from the system:
  // no java, java-headless, java-17-openjdk, jre or libjvm (JavaScriptCore is no Java).
  for (std::string r : requirements) {
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
    // The name ends at the first parenthesis or space: "java-headless >= 17" gives
    // "java-headless", and "libjvm.so()(64bit)" gives "libjvm.so".
    const std::string name = r.substr(0, r.find_first_of("( "));
    const bool java = name.rfind("java", 0) == 0 || name.find("jdk") != std::string::npos ||
                      name.find("jre") != std::string::npos || name.rfind("libjvm", 0) == 0;
    EXPECT_FALSE(java) << "requires " << r;
  }
}

// The id of the tray menu entry labelled `label` in the item's exported menu; -1 if none.
int menu_entry(GDBusConnection* panel, const std::string& service, const std::string& label) {
  // The arguments ask for the root item 0, at unlimited depth (-1), with all properties (an empty
  // name list). A failed call gives -1, just like a label that isn't there.
  GVariant* layout = g_dbus_connection_call_sync(
      panel, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
  if (!layout) return -1;
  int found = -1;
  // The reply holds a revision and then the root item, itself an id, its properties and its
  // children. Only these direct children are compared, so an entry inside a submenu is not found.
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* grandchildren = nullptr;
    // The '@' formats hand over new references, which is why both values are released at the end
    // of each round.
    g_variant_get(child, "(i@a{sv}@av)", &id, &props, &grandchildren);
    const char* text = nullptr;
    // "&s" borrows the text from props, so it has to be compared before props is released. The
    // loop doesn't stop at a match: of two equal labels the last one's id is returned.
    if (g_variant_lookup(props, "label", "&s", &text) && text && label == text) found = id;
    g_variant_unref(grandchildren);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  return found;
}

TEST_F(PackageTest, UnpackedLauncherStartsAnswersASecondStartAndQuitsFromTheTray) {
  DesktopSession desktop;
  // The watcher is set up before the launcher starts, so that the tray item finds someone to
  // register with.
  FakeStatusNotifierWatcher watcher(desktop.bus_address());
  // The release program talks to the real services: each copy gets a network namespace of its
  // own with no interface up, so that nothing it tries leaves the machine.
  const std::vector<std::string> isolate =
      geteuid() == 0 ? std::vector<std::string>{"unshare", "--net"}
                     : std::vector<std::string>{"unshare", "--map-root-user", "--net"};
  auto start = [&](const std::vector<std::string>& args) {
    auto argv = isolate;
    argv.push_back(unpacked(kProgram).string());
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv, desktop.env());
  };

  auto first = start({"--minimized"});
  // The tray item is built by the setup hook, after the single-instance name was claimed.
  auto service = watcher.wait_for_item();
  ASSERT_TRUE(service) << "the unpacked launcher set up no tray item";
  // unshare without a fork replaces itself with the launcher, so the child's process id is the
  // launcher's own.
  EXPECT_EQ(desktop.instance_owner(), first->pid());
  EXPECT_FALSE(desktop.has_visible_window("Tavrin Launcher"));

  auto second = start({});
  EXPECT_EQ(second->wait_exit(), 0);
  EXPECT_FALSE(desktop.wait_visible_window("Tavrin Launcher").empty())
      << "the running launcher did not bring its window forward";
  EXPECT_TRUE(first->running());

  GError* err = nullptr;
  // A connection of its own to the private desktop's bus; the bus flag makes GLib do the Hello
  // exchange that a message bus expects before other calls.
  GDBusConnection* panel = g_dbus_connection_new_for_address_sync(
      desktop.bus_address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  ASSERT_TRUE(panel) << (err ? err->message : "");
  const int quit = menu_entry(panel, *service, "Quitter");
  // 0 is the menu's root and -1 means no such label, so only a positive id can be clicked.
  ASSERT_GT(quit, 0) << "no \"Quitter\" in the tray menu";
  GVariant* r = g_dbus_connection_call_sync(
      panel, service->c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", quit, "clicked", g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &err);
  EXPECT_TRUE(r) << (err ? err->message : "");
  if (r) g_variant_unref(r);
  g_clear_error(&err);
  EXPECT_EQ(first->wait_exit(), 0);
  g_object_unref(panel);
}

}  // namespace
}  // namespace tavrin::test
