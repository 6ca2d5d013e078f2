// The GTK-free parts of the shell: invoke key, start-up flags, permissions, the embedded
// file lookup, the window handlers and the single-instance guard.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "commands/startup.h"
#include "desktop/app_config.h"
#include "desktop/embedded_files.h"
#include "desktop/invoke_key.h"
#include "desktop/permissions.h"
#include "desktop/single_instance.h"
#include "desktop/window_handlers.h"

namespace tavrin {
namespace {

// Four bytes become five characters, so eight give ten. Input that is not a whole number of groups
// has no encoding and gives no value, as with the three bytes at the end.
TEST(InvokeKey, Z85MatchesTheReferenceVectorAndRefusesPartialGroups) {
  const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  const std::uint8_t zeros[4] = {};
  EXPECT_EQ(z85_encode(zeros), "00000");
  const std::uint8_t ff[4] = {0xff, 0xff, 0xff, 0xff};
  // The largest group there is: 0xffffffff divided by 85^4 is 82, and digit 82 of the alphabet is
  // "%".
  EXPECT_EQ(z85_encode(ff), "%nSc0");
  EXPECT_EQ(z85_encode(std::span<const std::uint8_t>(hello, 3)), std::nullopt);
}

TEST(InvokeKey, EachDrawIsTwentyZ85Characters) {
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  auto a = draw_invoke_key(), b = draw_invoke_key();
  ASSERT_TRUE(a && b);
  // At five characters for four bytes, 20 characters carry 16 random bytes, which is why two draws
  // can be expected to differ.
  EXPECT_EQ(a->size(), 20u);
  EXPECT_EQ(a->find_first_not_of(alphabet), std::string::npos);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(keys_equal(*a, *a));
  EXPECT_FALSE(keys_equal(*a, *b));
  // A key that is only the beginning of the other must not pass, so the lengths count as well.
  EXPECT_FALSE(keys_equal(*a, a->substr(0, 19)));
}

// Each argument is compared whole, at any position: a value, another case, one dash or a leading
// space makes it something else. Bytes that are not UTF-8 must do no harm.
TEST(Startup, MinimizedFlagMatchesOnlyTheExactArgument) {
  struct Case {
    std::vector<const char*> argv;
    bool expected;
  } cases[] = {
      {{"tavrin-launcher"}, false},
      {{"tavrin-launcher", "--minimized"}, true},
      {{"tavrin-launcher", "x", "--minimized", "y"}, true},
      {{"--minimized"}, true},  // the program name counts too
      {{"tavrin-launcher", "--minimized=1"}, false},
      {{"tavrin-launcher", "-minimized"}, false},
      {{"tavrin-launcher", "--Minimized"}, false},
      {{"tavrin-launcher", " --minimized"}, false},
      {{"tavrin-launcher", "\xff\xfe"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_minimized_flag(static_cast<int>(c.argv.size()), c.argv.data()), c.expected)
        << c.argv.back();
}

TEST(Startup, ClosedStandardStreamsAreReopenedAndSigpipeIgnored) {
  // Done in a child, because closing the standard streams and ignoring a signal would change the
  // test program for all the tests after it.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // With 0 and 1 left closed, the next files opened would take those numbers, and ordinary
    // output would land in them. prepare_process() has to fill them first.
    close(0);
    close(1);
    prepare_process();
    int fds[2];
    // _exit leaves without the test framework's clean-up, which belongs to the parent. Status 10
    // means that the pipe failed, 11 that one of the checks did.
    if (pipe(fds) != 0) _exit(10);
    // With no reader left, a write raises SIGPIPE, whose default action ends the process.
    close(fds[0]);
    // With SIGPIPE ignored this write fails instead of killing the process.
    bool epipe = write(fds[1], "x", 1) == -1 && errno == EPIPE;
    bool reopened = fcntl(0, F_GETFD) != -1 && fcntl(1, F_GETFD) != -1 && write(1, "y", 1) == 1;
    _exit(epipe && reopened ? 0 : 11);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // False if a signal ended the child, which is how a SIGPIPE that was not ignored would show.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Permissions, TheResolvedTableHoldsNinetyNineCommands) {
  std::set<std::string_view> names;
  // The set drops repeated names, which is how 101 rows come down to 99 commands.
  for (const auto& g : allowed_commands()) names.insert(g.command);
  EXPECT_EQ(names.size(), 99u);
  EXPECT_EQ(allowed_commands().size(), 101u);  // two commands granted twice
  // The order is by command name alone, and equal neighbours are allowed, as the two doubled
  // commands need.
  EXPECT_TRUE(std::is_sorted(allowed_commands().begin(), allowed_commands().end(),
                             [](auto& a, auto& b) { return a.command < b.command; }));
}

TEST(Permissions, PageCommandsPassAndTheRestAreRefused) {
  for (const char* ok : {"plugin:window|is_maximized", "plugin:window|minimize",
                         "plugin:window|toggle_maximize", "plugin:window|close",
                         "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
                         "plugin:webview|set_webview_zoom", "plugin:opener|open_url",
                         "plugin:event|listen", "plugin:event|unlisten", "plugin:app|version"})
    EXPECT_TRUE(plugin_command_allowed(ok, "main", true)) << ok;
  // Names are matched exactly: another case or a trailing space is enough to be refused, even for
  // a command the page may otherwise use.
  for (const char* refused :
       {"plugin:window|show", "plugin:window|hide", "plugin:window|set_focus",
        "plugin:window|unminimize", "plugin:window|start_resize_dragging",
        "plugin:webview|create_webview_window", "plugin:updater|check",
        "plugin:updater|download_and_install", "plugin:autostart|enable",
        "plugin:autostart|is_enabled", "plugin:opener|open_path", "plugin:app|app_hide",
        "plugin:window|Minimize", "plugin:window|minimize "})
    EXPECT_FALSE(plugin_command_allowed(refused, "main", true)) << refused;
  // The command alone does not decide: the same one is refused for a window not called "main", and
  // also when the last argument is false.
  EXPECT_FALSE(plugin_command_allowed("plugin:window|minimize", "other", true));
  EXPECT_FALSE(plugin_command_allowed("plugin:window|minimize", "main", false));
  EXPECT_EQ(not_allowed_text("plugin:window|show"),
            "Command plugin:window|show not allowed by ACL");
}

// The patterns look at the literal start of the address, so HTTPS in capitals and "https:/x" with
// a single slash are refused, as are plain paths and the empty text.
TEST(Permissions, OpenerScopeTakesWebMailAndPhoneAddressesOnly) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://tavringames.fr/news", true},
      {"http://example.com", true},
      {"mailto:contact@tavringames.fr", true},
      {"tel:+33123456789", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},
      {"https:/x", false},
      {"/home/player", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_url_allowed(c.url), c.allowed) << c.url;
  EXPECT_EQ(url_not_allowed_text("file:///x"), "Not allowed to open url file:///x");
  // The star takes "XX" and the question mark takes "Y". In the second text nothing is left
  // between b and c, and a question mark needs exactly one character.
  EXPECT_TRUE(glob_match("a*b?c", "aXXbYc"));
  EXPECT_FALSE(glob_match("a*b?c", "aXXbc"));
}

TEST(AppConfig, IdentityWindowAndBusNames) {
  EmbeddedAssets none{};
  AppConfig c = generated_context(none);
  EXPECT_EQ(c.identifier, "fr.tavringames.launcher");
  EXPECT_EQ(c.product_name, "Tavrin Launcher");
  EXPECT_EQ(c.version, "0.3.0");
  EXPECT_EQ(c.main_window.title, "Tavrin Launcher");
  EXPECT_EQ(c.main_window.width, 1100);
  EXPECT_EQ(c.main_window.min_height, 640);
  // The window starts out hidden, so it appears only once some code shows it.
  EXPECT_FALSE(c.main_window.visible);
  EXPECT_FALSE(c.main_window.decorations);
  EXPECT_EQ(single_instance_bus_name(c.identifier), "fr.tavringames.launcher.SingleInstance");
  EXPECT_EQ(single_instance_object_path(c.identifier), "/fr/tavringames/launcher/SingleInstance");
  // D-Bus object paths allow only letters, digits and underscores between slashes, so dots become
  // slashes and the dash becomes an underscore.
  EXPECT_EQ(single_instance_object_path("a.b-c"), "/a/b_c/SingleInstance");
}

// Tries the path itself, then with ".html", then with "/index.html", and last the main page.
// "/docs" has no /docs.html, so it ends at /docs/index.html. A missing image or a name in another
// case gets the page too, not an error.
TEST(EmbeddedFiles, LookupFallsBackToHtmlThenIndexThenThePage) {
  static const unsigned char none[] = {0};
  static const EmbeddedFile files[] = {{"/index.html", none, 1, 0},
                                       {"/about.html", none, 1, 0},
                                       {"/docs/index.html", none, 1, 0},
                                       {"/assets/app.js", none, 1, 0}};
  AssetTable table(EmbeddedAssets{files, {}, {}});
  struct Case {
    const char* path;
    const char* found;
  } cases[] = {
      {"/assets/app.js", "/assets/app.js"}, {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},        {"/index", "/index.html"},
      {"/missing.png", "/index.html"},      {"/", "/index.html"},
      {"/assets/APP.js", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_STREQ(table.lookup(c.path)->path, c.found) << c.path;
  AssetTable empty(EmbeddedAssets{});
  // Without a main page there is nothing to fall back to, so lookup gives null and callers have to
  // be ready for that.
  EXPECT_EQ(empty.lookup("/index.html"), nullptr);
}

TEST(EmbeddedFiles, ContentTypesAndDamagedStreams) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/index-CmEKXJEa.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/index-DL5S9Rjx.css"), "text/css");
  EXPECT_EQ(content_type_for("/assets/monogram-DgEPV-gL.webp"), "image/webp");
  EXPECT_EQ(content_type_for("/assets/a.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/a.woff"), "font/woff");
  // The dot belongs to the folder. Only a dot in the last part of the path starts an extension,
  // and without one the general binary type is used.
  EXPECT_EQ(content_type_for("/assets.d/noext"), "application/octet-stream");
  static const unsigned char junk[] = {0xff, 0xff, 0xff};
  // A damaged stream gives no value at all, not whatever part could be unpacked.
  EXPECT_EQ(decompress(EmbeddedFile{"/x", junk, 3, 10}), std::nullopt);
}

// Notes each call as text in the order it came, so that one comparison checks which calls were
// made, their order and the exit status.
struct RecordingWindow : WindowControl {
  std::vector<std::string> calls;
  void show_and_focus() override { calls.push_back("show_and_focus"); }
  void hide() override { calls.push_back("hide"); }
  void minimize() override { calls.push_back("minimize"); }
  void exit(int status) override { calls.push_back("exit " + std::to_string(status)); }
  std::optional<std::string> restart() override {
    calls.push_back("restart");
    return std::nullopt;
  }
};

TEST(WindowHandlers, TrayMenuSecondStartAndClose) {
  RecordingWindow w;
  on_tray_menu_event(w, "open");
  on_tray_menu_event(w, "quit");
  // Menu ids are compared exactly: this one and the empty one do nothing, so five events leave
  // only three calls.
  on_tray_menu_event(w, "Quit");
  on_tray_menu_event(w, "");
  // The second start asked to be minimized, yet the window is shown: the arguments handed over are
  // not applied again.
  on_second_instance(w, {"tavrin-launcher", "--minimized"}, "/tmp");
  EXPECT_EQ(w.calls, (std::vector<std::string>{"show_and_focus", "exit 0", "show_and_focus"}));
  EXPECT_TRUE(on_main_window_close(true));
  EXPECT_FALSE(on_main_window_close(false));
}

TEST(SingleInstance, SecondClaimHandsItsArgumentsToTheFirst) {
  // Only finds out whether there is a session bus, so that machines without one skip the test; the
  // reference is given back at once.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "no session bus";
  g_object_unref(bus);
  // The process id keeps test runs on the same bus from claiming each other's name.
  const std::string id = "fr.tavringames.test.guard" + std::to_string(getpid());
  std::vector<std::string> got_argv;
  std::string got_cwd;
  bool called = false;
  auto first =
      SingleInstance::claim(id, {"first"}, "/", [&](std::vector<std::string> a, std::string c) {
        got_argv = std::move(a);
        got_cwd = std::move(c);
        // A plain bool will do, as the callback runs on this thread, from the main context
        // iterated below.
        called = true;
      });
  ASSERT_EQ(first->role(), SingleInstance::Role::Primary);

  // The second claim blocks on its call until the first answers, so make it on a thread
  // while this one runs the main context that dispatches the first's method.
  SingleInstance::Role second_role{};
  std::atomic<bool> done{false};
  std::thread t([&] {
    // The thread gets a main context of its own, so that its D-Bus work is not dispatched by the
    // loop this test runs for the first instance.
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    auto second = SingleInstance::claim(id, {"tavrin-launcher", "--minimized", "caf\xc3\xa9"},
                                        "/home/player", nullptr);
    second_role = second->role();
    // Dropped while its context is still the thread's default, before that context is popped and
    // freed.
    second.reset();
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    done = true;
    // The loop below blocks until its context has something to do. Without this wake-up it would
    // sleep on if the second claim ended without ever calling the first.
    g_main_context_wakeup(nullptr);
  });
  while (!called && !done) g_main_context_iteration(nullptr, TRUE);
  t.join();
  EXPECT_EQ(second_role, SingleInstance::Role::Secondary);
  // The accented argument is UTF-8 and has to cross the bus unchanged, like the order of the
  // arguments.
  EXPECT_EQ(got_argv, (std::vector<std::string>{"tavrin-launcher", "--minimized", "caf\xc3\xa9"}));
  EXPECT_EQ(got_cwd, "/home/player");
}

TEST(SingleInstance, ReleasedNameGoesToTheNextClaim) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "no session bus";
  g_object_unref(bus);
  const std::string id = "fr.tavringames.test.release" + std::to_string(getpid());
  bool called = false;
  // The callback must stay silent: a call would mean that the next claim still found the old
  // owner.
  auto first = SingleInstance::claim(id, {}, "/", [&](auto, auto) { called = true; });
  ASSERT_EQ(first->role(), SingleInstance::Role::Primary);
  // Releasing gives the name back while the object still lives, so a successor can take over
  // before this one is destroyed.
  EXPECT_EQ(first->release(), std::nullopt);
  EXPECT_EQ(first->release(), std::nullopt) << "a second release is harmless";
  // Had the old owner kept the name, this claim would have come back Secondary.
  auto next = SingleInstance::claim(id, {}, "/", nullptr);
  EXPECT_EQ(next->role(), SingleInstance::Role::Primary);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavrin
