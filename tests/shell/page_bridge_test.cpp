// The page bridge under calls that wait long: many calls held by silent peers while WebKit
// replaces the script context its messages arrive in, answers that come after a reload, and
// page content that tries to answer a call itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "fixtures/desktop_session.h"
#include "fixtures/eventually.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/ping_server.h"

namespace tavrin::test {
namespace {

// Fires the calls and keeps every answer each one gets in window.__answers[i].
constexpr char kFire[] = R"(
  window.__answers = window.__answers || {};
  const base = Object.keys(window.__answers).length;
  const calls = %CALLS%;
  calls.forEach(([cmd, args], n) => {
    const i = base + n;
    window.__answers[i] = [];
    const keep = (how) => (v) => window.__answers[i].push([cmd, how, v]);
    window.__TAVRIN_IPC__.invoke(cmd, args).then(keep("ok"), keep("rejected"));
  });
  return calls.length;)";

class PageBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(DesktopSession::launcher_path()))
      GTEST_SKIP() << "the launcher is not built (shell disabled)";
    desktop_ = std::make_unique<DesktopSession>();
    // Every peer these calls reach accepts and never answers, until the test lets them go.
    silent_ = std::make_unique<PingServer>("");
    const std::string peer = "http://127.0.0.1:" + std::to_string(silent_->port());
    desktop_->set_env("TAVRIN_SITE_URL", peer);
    const auto prepare = desktop_->home() / "prepare.json";
    write_file(prepare, nlohmann::json{{"modrinthApi", peer + "/v2"}}.dump());
    desktop_->set_env("TAVRIN_TEST_PREPARE", prepare.string());
    // No signed configuration: the commands that read it find none, without the network.
    desktop_->set_env("TAVRIN_MANIFEST_DIR", (desktop_->home() / "no-configuration").string());
    // The page's own start-up calls that would leave the machine, answered so that it does
    // not ask again soon: WebKit changes contexts only after some seconds without a call.
    const auto replies = desktop_->home() / "canned-replies.json";
    write_file(replies, R"({
      "get_catalogue": {"value": {"schema": 1, "serial": 1, "minLauncherVersion": "0.3.0",
        "minecraft": {"version": "1.21.4"}, "fabric": {"loader": "0.16.10"},
        "server": {"host": "play.tavringames.fr"}, "modes": [], "mods": []}},
      "list_skins": {"value": {"library": [], "defaults": []}},
      "server_status": {"value": {"online": true, "players": 3, "max": 20, "favicon": null}},
      "check_update": {"value": null}
    })");
    desktop_->set_env("TAVRIN_TEST_REPLIES", replies.string());
  }

  std::unique_ptr<Child> start() {
    auto l = desktop_->launch();
    EXPECT_TRUE(l->wait_line("ready")) << "no setup";
    EXPECT_EQ(l->wait_line("page-loaded").value_or(""),
              "page-loaded tavrin://localhost/index.html");
    return l;
  }

  // `calls` is a JSON array of [command, arguments]; the number fired.
  static std::string fire(Child& l, const nlohmann::json& calls) {
    std::string body = kFire;
    body.replace(body.find("%CALLS%"), 7, calls.dump());
    return DesktopSession::eval(l, body);
  }

  // window.__answers once `n` calls have each had an answer.
  static nlohmann::json answers_once_answered(Child& l, std::size_t n) {
    nlohmann::json got;
    eventually(
        [&] {
          got = nlohmann::json::parse(DesktopSession::eval(l, "return window.__answers"), nullptr,
                                      false);
          if (!got.is_object() || got.size() < n) return false;
          return std::all_of(got.begin(), got.end(), [](const auto& a) { return !a.empty(); });
        },
        std::chrono::seconds(120), std::chrono::milliseconds(200));
    return got;
  }

  static bool saw_line(Child& l, const std::string& line) {
    auto all = l.lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  // WebKit lets the context of its script messages go once it has had none for some seconds,
  // on a timer of its own that nothing outside can observe, and makes a new one for the next
  // message: stay quiet, then call, until a call arrives in the `n`th context.
  static bool wait_for_context(Child& l, int n) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::this_thread::sleep_for(std::chrono::seconds(25));
      EXPECT_EQ(DesktopSession::eval(
                    l, "return await window.__TAVRIN_IPC__.invoke('__test_echo', {probe: 1})"),
                R"({"probe":1})");
      if (saw_line(l, "call-context " + std::to_string(n))) return true;
    }
    return false;
  }

  // The calls' context objects still alive that stand for WebKit's `n`th context.
  static std::string alive_of_context(Child& l, int n) {
    l.send("contexts");
    const std::string line = l.wait_line("contexts").value_or("") + " ";
    const std::string key = " " + std::to_string(n) + ":";
    auto at = line.find(key);
    if (at == std::string::npos) return "none";
    at += key.size();
    return line.substr(at, line.find(' ', at) - at);
  }

  // Waits until a held connection has asked for `what`.
  bool wait_for_request(const std::string& what) {
    return eventually(
        [&] {
          auto all = silent_->received();
          return std::any_of(all.begin(), all.end(), [&](const std::string& r) {
            return r.find(what) != std::string::npos;
          });
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50));
  }

  std::unique_ptr<DesktopSession> desktop_;
  std::unique_ptr<PingServer> silent_;
};

// WebKit drops the context of its script messages after some seconds without one and makes a
// new one for the next: calls held across that change must end without harm to either.
TEST_F(PageBridge, ManySlowCallsEndAfterWebKitReplacedItsScriptContext) {
  auto l = start();
  // Each call names itself in what it sends, so that its answer can be told from another's.
  nlohmann::json calls = nlohmann::json::array();
  std::vector<std::string> names;
  for (int i = 0; i < 65; ++i) {
    const std::string name = "c" + std::to_string(i) + "z";
    names.push_back(name);
    if (i % 3 == 0) calls.push_back({"search_modrinth", {{"query", name}, {"offset", 0}}});
    if (i % 3 == 1) calls.push_back({"modrinth_project", {{"project", name}}});
    if (i % 3 == 2) calls.push_back({"site_feed", nlohmann::json::object()});
  }
  ASSERT_EQ(fire(*l, calls), "65");
  // Eight calls of each command at a time are in flight; the others wait their turn.
  ASSERT_TRUE(silent_->wait_for_connections(24, std::chrono::seconds(60)));
  ASSERT_TRUE(wait_for_context(*l, 2)) << "WebKit kept its first context";
  // Nothing of the bridge holds on to the context WebKit let go while its calls wait.
  std::string alive;
  eventually(
      [&] {
        alive = alive_of_context(*l, 1);
        return alive == "0";
      },
      std::chrono::seconds(10), std::chrono::milliseconds(100));
  EXPECT_EQ(alive, "0") << "the waiting calls keep WebKit's first script context alive";

  silent_.reset();  // the connections close: every held call ends
  const auto got = answers_once_answered(*l, calls.size());
  ASSERT_EQ(got.size(), calls.size()) << got.dump();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& answers = got[std::to_string(i)];
    ASSERT_EQ(answers.size(), 1u) << "call " << i << ": " << answers.dump();
    const std::string cmd = calls[i][0];
    EXPECT_EQ(answers[0][0], cmd);
    if (cmd == "site_feed") {
      EXPECT_EQ(answers[0].dump(), R"(["site_feed","ok",{"modes":null,"news":null,"votes":null}])");
      continue;
    }
    EXPECT_EQ(answers[0][1], "rejected") << answers.dump();
    // A project page's failure names its address, and so the call it answers.
    if (cmd == "modrinth_project") {
      EXPECT_NE(answers[0][2].dump().find("/project/" + names[i] + ")"), std::string::npos)
          << "call " << i << " got another's answer: " << answers.dump();
    }
  }

  // Still alive after the first context's end, and answering in the one WebKit uses now.
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(
        DesktopSession::eval(*l, "return await window.__TAVRIN_IPC__.invoke('__test_async', {n: " +
                                     std::to_string(i) + "})"),
        R"({"n":)" + std::to_string(i) + "}");
  EXPECT_TRUE(l->running());
  l->send("tray quit");
  EXPECT_EQ(l->wait_exit(), 0);
}

// A later answer goes to the call that asked and to its page only: a reloaded page does not
// get the answers of the one before it, and page content cannot answer a call in its place.
TEST_F(PageBridge, AnAnswerReachesOnlyItsCallAndItsPage) {
  auto l = start();
  ASSERT_EQ(fire(*l, nlohmann::json::array({{"modrinth_project", {{"project", "old"}}}})), "1");
  ASSERT_TRUE(wait_for_request("/v2/project/old "));
  l->send("eval reload " + nlohmann::json("location.reload()").dump());
  ASSERT_EQ(l->wait_line("page-loaded").value_or(""), "page-loaded tavrin://localhost/index.html");

  ASSERT_EQ(fire(*l, nlohmann::json::array({{"modrinth_project", {{"project", "new"}}}})), "1");
  ASSERT_TRUE(wait_for_request("/v2/project/new "));
  // Page content has reply() but no ticket: a guess, or a call's own answer sent again,
  // settles nothing.
  EXPECT_EQ(DesktopSession::eval(*l, R"(
    const ipc = window.__TAVRIN_IPC__;
    for (const t of ["0".repeat(32), "", "x", undefined, "__proto__"])
      ipc.reply(t, JSON.stringify({ok: true, value: "forged"}));
    return window.__answers;)"),
            R"({"0":[]})");

  silent_.reset();
  const auto got = answers_once_answered(*l, 1);
  ASSERT_EQ(got["0"].size(), 1u) << got.dump();
  EXPECT_EQ(got["0"][0][1], "rejected");
  EXPECT_NE(got["0"][0][2].dump().find("/project/new)"), std::string::npos) << got.dump();
  // The first page's call was answered too, into no page.
  EXPECT_TRUE(eventually([&] { return saw_line(*l, "reply-dropped"); }));
  EXPECT_EQ(DesktopSession::eval(*l, "return window.__answers"), got.dump());
}

}  // namespace
}  // namespace tavrin::test
