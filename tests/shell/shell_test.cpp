// The launcher on a private desktop: window, embedded page, bridge, tray, second start and
// restart.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "build_settings.h"
#include "desktop/app_config.h"
#include "fixtures/desktop_session.h"
#include "fixtures/eventually.h"
#include "fixtures/fake_discord.h"
#include "fixtures/fake_sni_watcher.h"
#include "fixtures/home_sandbox.h"
#include "support/crypto.h"

namespace tavrin::test {
namespace {

constexpr char kTitle[] = "Tavrin Launcher";

// A launcher started by a launcher: once its starter is gone it is adopted by this test
// (the subreaper of its descendants), which ends and reaps it.
class Adopted {
 public:
  explicit Adopted(pid_t pid) : pid_(pid) {}
  ~Adopted() {
    if (pid_ <= 0 || wait_exit(std::chrono::milliseconds(0))) return;
    kill(pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      wait_exit(std::chrono::seconds(5));
    }
  }
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (status_ || pid_ <= 0) return status_;
      int st = 0;
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
      if (r < 0) status_ = -1;  // not ours: nothing to wait for
      if (status_ || std::chrono::steady_clock::now() >= deadline) return status_;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  pid_t pid_;
  std::optional<int> status_;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(DesktopSession::launcher_path()))
      GTEST_SKIP() << "the launcher is not built (shell disabled)";
    desktop_ = std::make_unique<DesktopSession>();
    // The page asks for the catalogue, the feed, the server status and an update at start:
    // answered here, so that nothing leaves the machine.
    const auto replies = desktop_->home() / "canned-replies.json";
    write_file(replies, R"({
      "get_catalogue": {"error": "Impossible de récupérer la configuration du jeu. Vérifie ta connexion Internet."},
      "list_skins": {"value": {"library": [], "defaults": []}},
      "site_feed": {"value": {"news": null, "modes": null, "votes": null}},
      "server_status": {"value": {"online": false, "players": null, "max": null, "favicon": null}},
      "check_update": {"value": null}
    })");
    desktop_->set_env("TAVRIN_TEST_REPLIES", replies.string());
  }

  // Starts the launcher and waits until its page has loaded.
  std::unique_ptr<Child> start(const std::vector<std::string>& args = {}) {
    auto l = desktop_->launch(args);
    EXPECT_TRUE(l->wait_line("ready")) << "no setup";
    EXPECT_EQ(l->wait_line("page-loaded").value_or(""),
              "page-loaded tavrin://localhost/index.html");
    return l;
  }

  std::string eval(Child& l, const std::string& body) { return DesktopSession::eval(l, body); }

  std::string invoke(Child& l, const std::string& cmd, const std::string& args = "{}") {
    return eval(l, "try { return await window.__TAVRIN_IPC__.invoke(\"" + cmd + "\", " + args +
                       "); } catch (e) { return {rejected: e}; }");
  }

  bool wait_visible(Child& l, bool want) {
    const std::string wanted = std::string("visible ") + (want ? "1" : "0");
    return eventually(
        [&] {
          l.send("visible");
          return l.wait_line("visible").value_or("") == wanted;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50));
  }

  // Whether a visible window titled like the launcher's belongs to `pid`, waiting for it.
  bool wait_window_of(pid_t pid) {
    return eventually(
        [&] {
          int st = 1;
          std::string out =
              desktop_->run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid),
                             "--name", std::string("^") + kTitle + "$"},
                            &st);
          return st == 0 && !out.empty();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(100));
  }

  // Restarts the running launcher `l` as an installed update does and checks that a new
  // process took its place: the old one ends with 0, the new one (on the same pipes) sets up,
  // loads its page, owns the single-instance name and shows its window. Its pid, or 0.
  pid_t restart(Child& l) {
    // A launcher missing from the pipe's far end fails the test instead of killing it.
    signal(SIGPIPE, SIG_IGN);
    const pid_t old_pid = l.pid();
    EXPECT_EQ(desktop_->instance_owner(), old_pid);
    // Asked through the page bridge and run on a worker thread, as install_update does; its
    // evaluation may or may not answer before the process ends, so nothing waits for it.
    l.send("eval restart " +
           nlohmann::json(R"(window.__TAVRIN_IPC__.invoke("__test_restart"))").dump());
    EXPECT_EQ(l.wait_exit(), 0) << "the old launcher";
    if (!l.wait_line("ready")) {
      ADD_FAILURE() << "no new launcher";
      return 0;
    }
    EXPECT_EQ(l.wait_line("page-loaded").value_or(""), "page-loaded tavrin://localhost/index.html");
    l.send("pid");
    auto line = l.wait_line("pid ");
    const pid_t pid = line ? std::stoi(line->substr(4)) : 0;
    EXPECT_NE(pid, 0);
    EXPECT_NE(pid, old_pid);
    EXPECT_EQ(desktop_->instance_owner(), pid) << "the new launcher is not the running instance";
    EXPECT_TRUE(wait_window_of(pid)) << "the restarted launcher shows no window";
    return pid;
  }

  // A connection of the test's own to the desktop's bus, as another program's; null (with a
  // failure) when it cannot be had.
  GDBusConnection* bus_client() {
    GError* err = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        desktop_->bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (!c) ADD_FAILURE() << "no connection to the bus: " << (err ? err->message : "");
    g_clear_error(&err);
    return c;
  }

  // A panel's call to the launcher's tray icon at `service`; the bus's error text when it
  // fails.
  std::optional<std::string> call_tray(const std::string& service, const char* path,
                                       const char* interface, const char* method, GVariant* args) {
    GDBusConnection* panel = bus_client();
    if (!panel) {
      g_variant_unref(g_variant_ref_sink(args));
      return "no connection to the bus";
    }
    GError* err = nullptr;
    GVariant* r =
        g_dbus_connection_call_sync(panel, service.c_str(), path, interface, method, args, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &err);
    std::optional<std::string> failure;
    if (r)
      g_variant_unref(r);
    else
      failure = err ? err->message : "no answer";
    g_clear_error(&err);
    g_object_unref(panel);
    return failure;
  }

  std::unique_ptr<DesktopSession> desktop_;
};

TEST_F(ShellTest, MainWindowOpensCentredWithTitleSizeAndNoFrame) {
  auto l = start();
  std::string id = desktop_->wait_visible_window(kTitle);
  ASSERT_FALSE(id.empty());
  std::string info = desktop_->run({"xwininfo", "-id", id});
  EXPECT_NE(info.find("Width: 1100"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 680"), std::string::npos) << info;
  // Centred on the 1280x800 screen.
  EXPECT_NE(info.find("Absolute upper-left X:  90"), std::string::npos) << info;
  EXPECT_NE(info.find("Absolute upper-left Y:  60"), std::string::npos) << info;
  std::string hints = desktop_->run({"xprop", "-id", id, "WM_NORMAL_HINTS"});
  EXPECT_NE(hints.find("minimum size: 1000 by 640"), std::string::npos) << hints;
  // No system frame: the Motif hints ask for no decorations.
  std::string motif = desktop_->run({"xprop", "-id", id, "_MOTIF_WM_HINTS"});
  EXPECT_NE(motif.find("= 0x2, 0x0, 0x0"), std::string::npos) << motif;
  std::string icon = desktop_->run({"xprop", "-id", id, "_NET_WM_ICON"});
  EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);
}

TEST_F(ShellTest, PageIsServedFromTheEmbeddedTable) {
  auto l = start();
  EXPECT_EQ(eval(*l, "return [document.title, location.href, document.documentElement.lang]"),
            R"(["Tavrin Launcher","tavrin://localhost/index.html","fr"])");
  // The page's script ran, read the stored state (a first start) and shows the onboarding.
  EXPECT_EQ(eval(*l, R"(
    for (let i = 0; i < 500; i++) {
      if (document.body.textContent.includes('Connecte-toi pour jouer')) return true;
      await new Promise((r) => setTimeout(r, 20));
    }
    return document.body.textContent;)"),
            "true");
  // Lookup fallbacks, content types and no content-security header.
  std::string probe = eval(*l, R"(
    const index = await (await fetch('/index.html')).text();
    const get = async (p) => { const r = await fetch(p); return [r.status, r.headers.get('content-type'),
      (await r.text()) === index, r.headers.get('content-security-policy')]; };
    const css = [...document.querySelectorAll('link[rel=stylesheet]')].map((e) => new URL(e.href).pathname)[0];
    const js = document.querySelector('script[type=module]').getAttribute('src');
    return [await get('/index'), await get('/no/such/file'), await get('/'),
            (await get(css)).slice(0, 2), (await get(js)).slice(0, 2)];)");
  EXPECT_EQ(
      probe,
      R"([[200,"text/html",true,null],[200,"text/html",true,null],[200,"text/html",true,null],)"
      R"([200,"text/css"],[200,"text/javascript"]])");
  // The largest file arrives whole, in the many small reads the shell hands WebKit.
  std::string served = eval(*l, R"(
    const js = document.querySelector('script[type=module]').getAttribute('src');
    const bytes = await (await fetch(js)).arrayBuffer();
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return [js, bytes.byteLength, [...digest].map((b) => b.toString(16).padStart(2, '0')).join('')];)");
  auto got = nlohmann::json::parse(served);
  const auto built = DesktopSession::launcher_path().parent_path() / "ui-dist" /
                     got[0].get<std::string>().substr(1);
  const std::string script = read_file(built);
  EXPECT_GT(script.size(), 100'000u);
  EXPECT_EQ(got[1].get<std::size_t>(), script.size());
  EXPECT_EQ(got[2].get<std::string>(), crypto::sha256_hex(script));
}

TEST_F(ShellTest, MinimizedStartKeepsTheWindowHidden) {
  auto l = start({"--minimized"});
  EXPECT_TRUE(wait_visible(*l, false));
  EXPECT_FALSE(desktop_->has_visible_window(kTitle));
}

TEST_F(ShellTest, SecondStartExitsAndRaisesTheFirstWindow) {
  auto first = start({"--minimized"});
  EXPECT_FALSE(desktop_->has_visible_window(kTitle));
  auto second = desktop_->launch({"--minimized"});
  EXPECT_EQ(second->wait_exit(), 0);
  EXPECT_FALSE(second->wait_line("ready", std::chrono::milliseconds(1)))
      << "the second start ran its setup";
  std::string id = desktop_->wait_visible_window(kTitle);
  ASSERT_FALSE(id.empty()) << "the first window did not come forward";
  // It is the focused window too.
  std::string active;
  eventually(
      [&] {
        active = desktop_->run({"xdotool", "getactivewindow"});
        return active == id + "\n";
      },
      std::chrono::seconds(10), std::chrono::milliseconds(50));
  EXPECT_EQ(active, id + "\n");
  EXPECT_TRUE(first->running());
}

TEST_F(ShellTest, CloseWithKeepInTrayHidesAndTheTrayBringsItBack) {
  auto l = start();
  ASSERT_FALSE(desktop_->wait_visible_window(kTitle).empty());
  // The page's own close button sends the same close request as the desktop.
  EXPECT_EQ(invoke(*l, "plugin:window|close"), "null");
  EXPECT_TRUE(wait_visible(*l, false));
  EXPECT_TRUE(l->running());
  l->send("tray open");
  EXPECT_EQ(l->wait_line("tray").value_or(""), "tray open ok");
  EXPECT_FALSE(desktop_->wait_visible_window(kTitle).empty());
}

TEST_F(ShellTest, CloseWithoutKeepInTrayEndsTheProcess) {
  write_file(desktop_->home() / ".tavrinlauncher/launcher.json",
             R"({"settings": {"keepInTray": false}})");
  auto l = start();
  ASSERT_FALSE(desktop_->wait_visible_window(kTitle).empty());
  l->send("close");
  EXPECT_EQ(l->wait_exit(), 0);
}

TEST_F(ShellTest, KeepInTrayIsReadAtEachClose) {
  auto l = start();
  ASSERT_FALSE(desktop_->wait_visible_window(kTitle).empty());
  ASSERT_EQ(invoke(*l, "save_settings", R"({settings: {keepInTray: false}})"), "null");
  l->send("close");
  EXPECT_EQ(l->wait_exit(), 0);
}

TEST_F(ShellTest, QuitFromTheTrayExitsWithZeroEvenWhenHidden) {
  auto l = start({"--minimized"});
  l->send("tray quit");
  EXPECT_EQ(l->wait_exit(), 0);
}

TEST_F(ShellTest, TheTrayIconFolderGoesWithTheProcess) {
  const auto tmp = desktop_->home() / "tmp";
  std::filesystem::create_directories(tmp);
  desktop_->set_env("TMPDIR", tmp.string());
  auto icon_folders = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp))
      if (e.path().filename().string().rfind("tavrin-tray-", 0) == 0) ++n;
    return n;
  };
  auto l = start({"--minimized"});
  EXPECT_EQ(icon_folders(), 1);
  l->send("tray quit");
  EXPECT_EQ(l->wait_exit(), 0);
  EXPECT_EQ(icon_folders(), 0);
}

TEST_F(ShellTest, CommandsAnswerSyncAndAsyncAndCarryRawBodies) {
  auto l = start();
  EXPECT_EQ(invoke(*l, "__test_echo", R"({a: [1, "é"], b: null})"), R"({"a":[1,"é"],"b":null})");
  EXPECT_EQ(invoke(*l, "__test_async", R"({n: 42})"), R"({"n":42})");
  // Launcher commands reach the dispatcher.
  EXPECT_EQ(invoke(*l, "get_stored").substr(0, 14), R"({"accounts":[])");
  EXPECT_EQ(
      invoke(*l, "save_settings"),
      R"({"rejected":"invalid args `settings` for command `save_settings`: command save_settings missing required key settings"})");
  EXPECT_EQ(invoke(*l, "Play"), R"({"rejected":"Command Play not found"})");
  // A U+0000 inside a name or a header is kept, not taken as the end of the text.
  EXPECT_EQ(invoke(*l, "get_stored\\u0000x"),
            R"({"rejected":"Command get_stored\u0000x not found"})");
  EXPECT_EQ(eval(*l, R"(return await window.__TAVRIN_IPC__.invoke("__test_body",
                 new Uint8Array([1]), {"X-Filename": "a.jar\u0000x"}))"),
            R"({"body":[1],"hasBody":true,"headers":{"x-filename":"a.jar\u0000x"}})");
  EXPECT_EQ(eval(*l, R"(return await window.__TAVRIN_IPC__.invoke("__test_body",
                 new Uint8Array([0, 1, 128, 255]), {"X-Filename": "mon%20mod.jar"}))"),
            R"({"body":[0,1,128,255],"hasBody":true,"headers":{"x-filename":"mon%20mod.jar"}})");
}

TEST_F(ShellTest, EventsFromWorkerThreadsReachThePage) {
  auto l = start();
  // Pushed before anyone listens: kept until the page listens to that name.
  l->send(R"(emit early-event {"n":1})");
  ASSERT_TRUE(l->wait_line("emitted early-event"));
  EXPECT_EQ(eval(*l, R"(
    const seen = [];
    window.__TAVRIN_IPC__.onEvent((name, payload) => seen.push([name, payload]));
    await window.__TAVRIN_IPC__.invoke("plugin:event|listen", {event: "early-event"});
    await window.__TAVRIN_IPC__.invoke("plugin:event|listen", {event: "test-event"});
    const got = new Promise((resolve) => window.__TAVRIN_IPC__.onEvent((n, p) => n === "test-event" && resolve(p)));
    await window.__TAVRIN_IPC__.invoke("__test_emit", {event: "test-event", payload: {phase: "java", done: 1, total: 3}});
    const payload = await got;
    return [seen[0], payload];)"),
            R"([["early-event",{"n":1}],{"done":1,"phase":"java","total":3}])");
  // The page listens to its events from the start: one pushed now reaches it at once instead
  // of waiting in the queue.
  EXPECT_EQ(eval(*l, R"(
    for (let i = 0; i < 500 && !document.body.textContent.includes('Connecte-toi'); i++)
      await new Promise((r) => setTimeout(r, 20));
    window.__exited = [];
    window.__TAVRIN_IPC__.onEvent((name, payload) => name === "game-exited" && window.__exited.push(payload));
    return true;)"),
            "true");
  l->send("emit game-exited 3");
  ASSERT_TRUE(l->wait_line("emitted game-exited"));
  EXPECT_EQ(eval(*l, R"(
    for (let i = 0; i < 100 && window.__exited.length === 0; i++)
      await new Promise((r) => setTimeout(r, 20));
    return window.__exited;)"),
            "[3]");
}

TEST_F(ShellTest, CallsWithoutTheKeyOrFromAnotherOriginAreRefused) {
  auto l = start();
  const std::string raw = R"(
    try { return await window.webkit.messageHandlers.tavrin.postMessage(
      {cmd: "__test_echo", key: "0000000000000000000A", origin: location.origin, args: "{}", headers: {}}); }
    catch (e) { return String(e); })";
  EXPECT_EQ(eval(*l, raw), R"("{\"ok\":false,\"error\":\"call refused: invalid invoke key\"}")");
  EXPECT_EQ(eval(*l, R"(
    try { return await window.webkit.messageHandlers.tavrin.postMessage({cmd: "__test_echo", args: "{}"}); }
    catch (e) { return String(e); })"),
            R"("{\"ok\":false,\"error\":\"call refused: invalid invoke key\"}")");
  // A page of another origin never learns the key and is refused.
  l->send("foreign");
  ASSERT_TRUE(l->wait_line("page-loaded http://127.0.0.1:9/"));
  EXPECT_EQ(eval(*l, "return typeof window.__TAVRIN_IPC__"), R"("undefined")");
  EXPECT_EQ(eval(*l, raw), R"("{\"ok\":false,\"error\":\"call refused: invalid invoke key\"}")");
}

TEST_F(ShellTest, PermissionTableAndOpenerScope) {
  auto l = start();
  for (const char* refused : {"plugin:window|show", "plugin:window|hide", "plugin:window|set_focus",
                              "plugin:webview|create_webview_window", "plugin:updater|check",
                              "plugin:autostart|enable", "plugin:opener|open_path"})
    EXPECT_EQ(invoke(*l, refused),
              std::string(R"({"rejected":"Command )") + refused + R"( not allowed by ACL"})");
  EXPECT_EQ(invoke(*l, "plugin:opener|open_url", R"({url: "file:///etc/passwd"})"),
            R"({"rejected":"Not allowed to open url file:///etc/passwd"})");
  EXPECT_EQ(invoke(*l, "plugin:window|is_maximized"), "false");
  EXPECT_EQ(invoke(*l, "plugin:window|toggle_maximize"), "null");
  std::string maximized;
  // The window manager answers in its own time: poll until it has, within a generous bound.
  eventually(
      [&] {
        maximized = invoke(*l, "plugin:window|is_maximized");
        return maximized == "true";
      },
      std::chrono::seconds(30), std::chrono::milliseconds(50));
  EXPECT_EQ(maximized, "true");
  EXPECT_EQ(invoke(*l, "plugin:webview|set_webview_zoom", "{value: 1.25}"), "null");
  EXPECT_EQ(invoke(*l, "plugin:app|version"), R"("0.3.0")");
}

TEST_F(ShellTest, BuiltInCommandsAnswerFromTheWindowAndTheConfiguration) {
  auto l = start();
  ASSERT_TRUE(wait_visible(*l, true));
  ASSERT_FALSE(desktop_->wait_visible_window(kTitle).empty());
  const std::string missing =
      R"({"rejected":"invalid args `%1` for command `%2`: command %2 missing required key %1"})";
  auto missing_key = [&](const std::string& key, const std::string& cmd) {
    std::string text = std::regex_replace(missing, std::regex("%1"), key);
    return std::regex_replace(text, std::regex("%2"), cmd);
  };
  const std::string bad_zoom =
      R"({"rejected":"invalid args `value` for command `set_webview_zoom`: expected a positive number"})";
  struct Case {
    std::string cmd, args, answer;
  };
  const std::vector<Case> cases = {
      {"plugin:window|title", "{}", R"("Tavrin Launcher")"},
      {"plugin:window|is_visible", "{}", "true"},
      {"plugin:window|is_decorated", "{}", "false"},
      {"plugin:window|is_resizable", "{}", "true"},
      {"plugin:window|inner_size", "{}", R"({"height":680,"width":1100})"},
      {"plugin:window|outer_size", "{}", R"({"height":680,"width":1100})"},
      {"plugin:window|scale_factor", "{}", "1"},
      // No button went down on the page: nothing to drag.
      {"plugin:window|start_dragging", "{}", "null"},
      {"plugin:app|name", "{}", R"("Tavrin Launcher")"},
      {"plugin:app|identifier", "{}", R"("fr.tavringames.launcher")"},
      {"plugin:app|bundle_type", "{}", R"("rpm")"},
      {"plugin:app|shell_version", "{}", R"("0.3.0")"},
      {"plugin:app|supports_multiple_windows", "{}", "false"},
      {"plugin:event|unlisten", "{event: 'x'}", "null"},
      {"plugin:event|listen", "{}", missing_key("event", "listen")},
      {"plugin:event|listen", "{event: 3}", missing_key("event", "listen")},
      // Arguments that are no object count as none.
      {"plugin:event|listen", "[1]", missing_key("event", "listen")},
      {"plugin:opener|open_url", "{}", missing_key("url", "open_url")},
      {"plugin:opener|reveal_item_in_dir", "{}", missing_key("path", "reveal_item_in_dir")},
      {"plugin:opener|reveal_item_in_dir", "{path: '/tmp'}",
       R"({"rejected":"Not allowed to open url /tmp"})"},
      {"plugin:webview|set_webview_zoom", "{}", missing_key("value", "set_webview_zoom")},
      {"plugin:webview|set_webview_zoom", "{value: 0}", bad_zoom},
      {"plugin:webview|set_webview_zoom", "{value: '2'}", bad_zoom},
      {"plugin:webview|set_webview_zoom", "{value: 1}", "null"},
      // Granted by the permission table, provided by no one.
      {"plugin:window|activity_name", "{}",
       R"({"rejected":"Command plugin:window|activity_name not supported"})"},
      {"plugin:app|register_listener", "{}",
       R"({"rejected":"Command plugin:app|register_listener not supported"})"},
      {"plugin:event|emit", "{}", R"({"rejected":"Command plugin:event|emit not supported"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(invoke(*l, c.cmd, c.args), c.answer) << c.cmd << " " << c.args;
  // A raw body carries no arguments.
  EXPECT_EQ(eval(*l, R"(try { return await window.__TAVRIN_IPC__.invoke("plugin:event|listen",
                 new Uint8Array([1])); } catch (e) { return {rejected: e}; })"),
            missing_key("event", "listen"));
  EXPECT_EQ(invoke(*l, "plugin:window|minimize"), "null");
}

TEST_F(ShellTest, OpenUrlHandsTheAddressToTheDesktopHandler) {
  // A stand-in xdg-open records its arguments.
  auto bin = desktop_->home() / "bin";
  std::filesystem::create_directories(bin);
  auto record = desktop_->home() / "opened.txt";
  write_file(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                   record.string() + ".tmp && mv " + record.string() + ".tmp " +
                                   record.string() + "\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  desktop_->set_env("PATH", bin.string() + ":" + std::getenv("PATH"));
  auto l = start();
  const std::string url = "https://tavringames.fr/news?a=1&b=$(touch x);c";
  EXPECT_EQ(invoke(*l, "plugin:opener|open_url", "{url: " + std::string("\"") + url + "\"}"),
            "null");
  std::string got;
  eventually(
      [&] {
        got = read_file(record);
        return !got.empty();
      },
      std::chrono::seconds(5), std::chrono::milliseconds(25));
  EXPECT_EQ(got, url + "\n");
  EXPECT_FALSE(std::filesystem::exists(desktop_->home() / "x"));
}

TEST_F(ShellTest, RestartStartsTheProgramAgainInPlaceOfThisOne) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto l = start({"--minimized"});
  Adopted next(restart(*l));
  // The new launcher is a whole one: it quits from its tray like any.
  l->send("tray quit");
  EXPECT_EQ(next.wait_exit(std::chrono::seconds(60)), 0);
}

TEST_F(ShellTest, RestartFromAnAppImageStartsTheReplacedBundle) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // The bundle stands in for the AppImage the updater replaced: it notes how it was started
  // and becomes the launcher.
  const auto bundle = desktop_->home() / "Applications/Tavrin Launcher.AppImage";
  const auto record = desktop_->home() / "started.txt";
  write_file(bundle, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" \"$APPIMAGE\" > '" + record.string() +
                         "'\ndbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
                         "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:" +
                         single_instance_bus_name(settings::kAppId) + " >> '" + record.string() +
                         "'\nls -l /proc/self/fd >> '" + record.string() + "'\nexec '" +
                         DesktopSession::launcher_path().string() + "' \"$@\"\n");
  std::filesystem::permissions(bundle, std::filesystem::perms::owner_all);
  desktop_->set_env("APPIMAGE", bundle.string());
  // As the AppImage's runtime would: the folder the launcher runs from.
  desktop_->set_env("APPDIR", DesktopSession::launcher_path().parent_path().string());
  auto l = start();
  Adopted next(restart(*l));

  std::istringstream in(read_file(record));
  std::string started, argc, appimage, owned;
  std::getline(in, started);
  std::getline(in, argc);
  std::getline(in, appimage);
  std::getline(in, owned);
  EXPECT_EQ(started, bundle.string());
  EXPECT_EQ(argc, "0") << "started with arguments";
  EXPECT_EQ(appimage, bundle.string()) << "the environment did not pass through";
  EXPECT_EQ(owned, "   boolean false") << "the old launcher still held the single-instance name";
  // Only the standard streams come along (the listing's own folder aside).
  std::set<int> fds;
  const std::regex entry(R"( (\d+) -> (.*)$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, entry) &&
        !std::regex_match(m[2].str(), std::regex(R"(/proc/\d+/fd)")))
      fds.insert(std::stoi(m[1]));
  }
  EXPECT_EQ(fds, (std::set<int>{0, 1, 2})) << read_file(record);

  l->send("tray quit");
  EXPECT_EQ(next.wait_exit(std::chrono::seconds(60)), 0);
}

// The installed program cannot be started: the launcher goes on, answers with the reason and
// still holds its single-instance name.
TEST_F(ShellTest, AFailedRestartKeepsTheLauncherRunning) {
  const auto bundle = desktop_->home() / "Applications/Tavrin Launcher.AppImage";
  write_file(bundle, "not a program");  // not executable
  desktop_->set_env("APPIMAGE", bundle.string());
  desktop_->set_env("APPDIR", DesktopSession::launcher_path().parent_path().string());
  auto l = start();
  const pid_t pid = l->pid();
  const std::string failure = invoke(*l, "__test_restart");
  EXPECT_NE(failure, "\"\"");
  EXPECT_NE(failure, "<no answer>");
  EXPECT_TRUE(l->running()) << "the launcher ended";
  EXPECT_EQ(desktop_->instance_owner(), pid);
  // A second start is still handed to it.
  auto second = desktop_->launch();
  EXPECT_EQ(second->wait_exit(), 0);
  EXPECT_TRUE(l->running());
  l->send("tray quit");
  EXPECT_EQ(l->wait_exit(), 0);
}

// The restart fails, but while the name was free another launcher took it: this one says so
// and ends, so that two never run.
TEST_F(ShellTest, AFailedRestartWhoseNameWasTakenEndsThisLauncher) {
  const auto bundle = desktop_->home() / "Applications/Tavrin Launcher.AppImage";
  write_file(bundle, "not a program");  // not executable
  desktop_->set_env("APPIMAGE", bundle.string());
  desktop_->set_env("APPDIR", DesktopSession::launcher_path().parent_path().string());
  auto l = start();
  // The other launcher waits in line for the name and has it the moment it is let go.
  GDBusConnection* other = bus_client();
  ASSERT_TRUE(other);
  GError* err = nullptr;
  GVariant* queued = g_dbus_connection_call_sync(
      other, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", single_instance_bus_name(settings::kAppId).c_str(), 0u),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &err);
  ASSERT_TRUE(queued) << (err ? err->message : "");
  guint32 answer = 0;
  g_variant_get(queued, "(u)", &answer);
  g_variant_unref(queued);
  ASSERT_EQ(answer, 2u) << "not in line behind the running launcher";

  l->send("eval restart " +
          nlohmann::json(R"(window.__TAVRIN_IPC__.invoke("__test_restart"))").dump());
  EXPECT_EQ(l->wait_exit(std::chrono::seconds(30)), 0) << "two launchers run";
  EXPECT_EQ(desktop_->instance_owner(), getpid());
  g_object_unref(other);
}

TEST_F(ShellTest, DiscordShowsTheLauncherFromTheStartAndFollowsTheSetting) {
  const auto run = desktop_->home() / "run";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  desktop_->set_env("XDG_RUNTIME_DIR", run.string());
  FakeDiscord discord(run / "discord-ipc-0");
  auto l = start({"--minimized"});
  ASSERT_TRUE(discord.wait_for_frames(2, std::chrono::seconds(30)));
  l->send("pid");
  auto line = l->wait_line("pid ");
  ASSERT_TRUE(line);
  const auto frames = discord.frames();
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(frames[0].json()["client_id"], settings::kDiscordAppId);
  EXPECT_EQ(frames[1].json()["args"]["activity"]["details"], "Dans le launcher");
  EXPECT_EQ(frames[1].json()["args"]["pid"], std::stoi(line->substr(4)));

  EXPECT_EQ(invoke(*l, "save_settings", "{settings: {discordPresence: false}}"), "null");
  ASSERT_TRUE(discord.wait_for_closed(1, std::chrono::seconds(30)));
  EXPECT_EQ(discord.frames().back().opcode, 2u);
  l->send("tray quit");
  EXPECT_EQ(l->wait_exit(), 0);
}

// A panel that speaks StatusNotifierItem: a primary click (Activate) shows the window, and the
// menu is the exported one.
TEST_F(ShellTest, APrimaryClickOnTheTrayIconShowsTheWindow) {
  FakeStatusNotifierWatcher watcher(desktop_->bus_address());
  auto l = start({"--minimized"});
  auto service = watcher.wait_for_item();
  ASSERT_TRUE(service) << "no StatusNotifierItem registered";
  EXPECT_TRUE(wait_visible(*l, false));

  EXPECT_EQ(call_tray(*service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                      g_variant_new("(ii)", 0, 0)),
            std::nullopt);
  EXPECT_TRUE(wait_visible(*l, true)) << "the window did not come forward";
  // "Quitter" from the exported menu.
  EXPECT_EQ(call_tray(*service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), 0u)),
            std::nullopt);
  EXPECT_EQ(l->wait_exit(), 0);
}

// A panel whose watcher never answers: the window does not wait for it, and the icon is
// still registered once the watcher answers.
TEST_F(ShellTest, ASilentPanelDoesNotHoldTheWindow) {
  FakeStatusNotifierWatcher watcher(desktop_->bus_address(), /*silent=*/true);
  auto l = desktop_->launch();
  ASSERT_TRUE(watcher.wait_for_held(1)) << "the launcher never asked to register its icon";
  ASSERT_TRUE(l->wait_line("ready"));
  EXPECT_FALSE(desktop_->wait_visible_window(kTitle).empty());

  watcher.answer_held();
  auto service = watcher.wait_for_item();
  ASSERT_TRUE(service);
  // The icon that asked is the one that serves: a click on it reaches the launcher.
  EXPECT_EQ(call_tray(*service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                      g_variant_new("(ii)", 0, 0)),
            std::nullopt)
      << "the registered icon is gone";
  l->send("tray quit");
  EXPECT_EQ(l->wait_exit(), 0);
}

// Panels that draw no menu of their own ask for it at a position, with no click the launcher
// could open it from and the window hidden: it opens there.
TEST_F(ShellTest, TheTrayMenuOpensWhereThePanelAsks) {
  FakeStatusNotifierWatcher watcher(desktop_->bus_address());
  auto l = start({"--minimized"});
  auto service = watcher.wait_for_item();
  ASSERT_TRUE(service) << "no StatusNotifierItem registered";
  // Away from the pointer, which Xvfb puts in the middle of the screen.
  ASSERT_EQ(call_tray(*service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                      g_variant_new("(ii)", 200, 150)),
            std::nullopt);
  std::string shown;
  eventually(
      [&] {
        l->send("tray-menu");
        shown = l->wait_line("tray-menu").value_or("");
        return shown == "tray-menu 200 150";
      },
      std::chrono::seconds(30), std::chrono::milliseconds(50));
  EXPECT_EQ(shown, "tray-menu 200 150");
  EXPECT_TRUE(wait_visible(*l, false));
  l->send("tray quit");
  EXPECT_EQ(l->wait_exit(), 0);
}

}  // namespace
}  // namespace tavrin::test
