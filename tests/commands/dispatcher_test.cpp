/*
 * Exercises command lookup, the running of command bodies and the exact texts of rejections.
 * Simple cases go through CommandHarness, which hands back one answer per call; cases about
 * threads build a Dispatcher over a TaskPool and collect replies from callbacks under a mutex. The
 * tests that hold workers share one order: block some calls, wait until they are seen to be
 * blocked, send others past them, then release the blocked ones before the dispatcher is
 * destroyed. Argument parsing is checked directly on CommandArgs, and again under French locales,
 * where number formatting could change the texts.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "auth/current_session.h"
#include "auth/endpoints.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/ping_server.h"
#include "site/site_feed.h"
#include "status/server_status.h"
#include "store/app_state.h"

#include "fixtures/command_harness.h"
#include "fixtures/french_locale.h"
#include "fixtures/test_context.h"

namespace tavrin {
namespace {

// Pins both the size of the table and the names that run synchronously, so adding a command or
// changing its sync flag needs an edit here.
TEST(CommandTable, HoldsThe33CommandsWith13Synchronous) {
  const auto& table = command_table();
  EXPECT_EQ(table.size(), 33u);
  // A set makes the comparison independent of table order. A synchronous name listed twice would
  // collapse here and show up in the size check instead.
  std::set<std::string> sync;
  for (const auto& c : table)
    if (c.sync) sync.insert(c.name);
  EXPECT_EQ(sync, (std::set<std::string>{"get_stored", "finish_onboarding", "system_info",
                                         "open_game_dir", "open_logs_dir", "game_console",
                                         "clear_game_console", "set_personal_mod_enabled",
                                         "add_personal_mod", "remove_personal_mod", "add_skin",
                                         "rename_skin", "remove_skin"}));
}

TEST(Dispatcher, UnknownNamesAreRejectedWithTheNameAsSent) {
  test::TestContext ctx;
  test::CommandHarness h(ctx);
  // Near misses in case, trailing space, prefix and suffix, plus the empty name: the lookup has to
  // match exactly, without trimming or folding case.
  for (const char* name : {"Play", "play ", "", "pla", "set_personal_mod_enabled_", "plugin:x"}) {
    auto a = h.call(name);
    EXPECT_FALSE(a.ok);
    // An unknown name has no table entry to say where it runs; it is answered synchronously,
    // without a worker.
    EXPECT_TRUE(a.sync);
    EXPECT_EQ(a.text(), std::string("Command ") + name + " not found");
  }
}

TEST(Dispatcher, AsynchronousCommandsAnswerFromAWorker) {
  test::TestContext ctx;
  test::CommandHarness h(ctx);
  auto a = h.call("login");
  // Just the route is checked. The outcome of login is left open, since it plays no part in which
  // thread answers.
  EXPECT_FALSE(a.sync);
}

// The message looks like library internals on purpose: the test expects it on standard error,
// while the reply carries kUnexpectedFailure.
CommandReply throws_runtime_error(AppContext&, const CommandRequest&, const CommandArgs&) {
  throw std::runtime_error("vector::_M_realloc_insert");
}
// An int has no what(), so this covers a handler for exceptions outside the std::exception family.
CommandReply throws_int(AppContext&, const CommandRequest&, const CommandArgs&) { throw 7; }
// The JSON library's throwing serialisation of outside text, as the error texts once used.
CommandReply dumps_sent_bytes(AppContext&, const CommandRequest& request, const CommandArgs&) {
  // With its default settings dump() throws on a string that is not valid UTF-8, so for such a
  // body the exception leaves before reject is called.
  return CommandReply::reject(nlohmann::json(request.body).dump());
}

TEST(Dispatcher, ABodyThatThrowsIsRejectedAndTheProcessGoesOn) {
  // Static storage keeps the table valid for as long as a worker could still refer to it.
  static const std::vector<CommandSpec> table = {
      {"sync_error", true, throws_runtime_error},
      {"async_error", false, throws_runtime_error},
      {"async_int", false, throws_int},
      {"async_dump", false, dumps_sent_bytes},
  };
  test::TestContext ctx;
  test::CommandHarness h(ctx, table);
  ::testing::internal::CaptureStderr();
  // The second round shows that a body that threw did not use up or break whatever runs the next
  // call.
  for (int round = 0; round < 2; ++round) {
    for (const char* name : {"sync_error", "async_error", "async_int"}) {
      auto a = h.call(name);
      EXPECT_FALSE(a.ok) << name;
      EXPECT_EQ(a.text(), kUnexpectedFailure) << name;
    }
    // The hex escape stops at the dot, which is no hex digit, so the body holds the single byte
    // 0xFF between "mod" and ".jar". That byte cannot occur in UTF-8.
    auto a = h.call_bytes("async_dump", "mod\xff.jar");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(), kUnexpectedFailure);
  }
  // Ends the capture and returns what both rounds wrote, so a line is searched for and not
  // compared with the whole text.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[launcher] commande sync_error interrompue : vector::_M_realloc_insert\n"),
            std::string::npos)
      << err;
  // The newline directly after "interrompue" is part of the match: with no message to show, the
  // line ends there, without the colon of the other cases.
  EXPECT_NE(err.find("[launcher] commande async_int interrompue\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[launcher] commande async_dump interrompue : [json.exception"),
            std::string::npos)
      << err;
}

// Every answer given, in order, with the thread it came on.
struct Answers {
  // Guards replies. The tests index replies without it, but after count() or wait_for() has seen
  // the entry and while no other answer can arrive, since push_back may move the storage.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<CommandReply> replies;
  // The callback keeps a bare pointer to this object, so an Answers has to outlive the calls it
  // was given to. A call answered twice would add a second entry, which the counts at the end of
  // the tests reveal.
  ReplyFn add() {
    return [this](CommandReply r) {
      std::lock_guard lock(mu);
      replies.push_back(std::move(r));
      // Signalled with mu still held, so a waiter cannot return and let this object go while the
      // notification is being sent.
      cv.notify_all();
    };
  }
  std::size_t count() {
    std::lock_guard lock(mu);
    return replies.size();
  }
  // True once at least n answers are in, including those that came before the wait began; false if
  // 20 seconds pass first.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return replies.size() >= n; });
  }
};

CommandRequest request(const char* name) {
  CommandRequest r;
  r.name = name;
  return r;
}

CommandReply answers_done(AppContext&, const CommandRequest&, const CommandArgs&) {
  // The reply holds finished JSON, so the string brings its own quotes and is later compared with
  // them.
  return CommandReply::success("\"fait\"");
}

// Held until the test opens it, as a call waiting on a slow server is.
struct HeldCalls {
  std::mutex mu;
  std::condition_variable cv;
  // Counts entries into the body and is not lowered on release, hence the reset at the start of
  // the test.
  std::size_t waiting = 0;
  // Once true it stays so, and later calls pass straight through until the test sets it back.
  bool open = false;
} held_calls;

CommandReply waits_until_released(AppContext&, const CommandRequest&, const CommandArgs&) {
  std::unique_lock lock(held_calls.mu);
  ++held_calls.waiting;
  // Announced before blocking, so the test can tell that the worker is really occupied.
  held_calls.cv.notify_all();
  held_calls.cv.wait(lock, [] { return held_calls.open; });
  return CommandReply::success("\"libéré\"");
}

// Goes through three stages on one worker: no thread can start, the worker is busy, the worker is
// free again. Replies are indexed by order of answering, not of asking: the held call is the third
// sent but the fourth answered, because the call sent after it is refused while it still blocks.
TEST(Dispatcher, ACallNoThreadCanTakeIsAnsweredOnce) {
  static const std::vector<CommandSpec> table = {
      {"async_done", false, answers_done},
      {"async_held", false, waits_until_released},
      {"sync_done", true, answers_done},
  };
  test::TestContext ctx;
  // Thread starts fail while `refuse` is set, as when the system has no thread left; one
  // worker at most, so that a held call leaves none for the others.
  std::atomic<bool> refuse{false};
  TaskPool pool(TaskPool::Limits{
      .max_threads = 1,
      .max_wait = std::chrono::milliseconds(300),
      .start_thread = [&](std::function<void()> body) {
        // The same exception and code that the std::thread constructor gives when the system
        // cannot create a thread, so the pool meets the real form of the failure.
        if (refuse)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
      }});
  Answers answers;
  // held_calls lives for the whole process, so a repeated run of the test would otherwise find the
  // gate already open.
  held_calls.waiting = 0;
  held_calls.open = false;
  {
    // The inner scope ends the dispatcher before the final count, so an extra answer given during
    // its destruction would be counted too.
    Dispatcher dispatcher(ctx, pool, table);
    // No worker to take it: rejected with the launcher's text before invoke returns.
    refuse = true;
    dispatcher.invoke(request("async_done"), answers.add());
    // A fatal check, since replies[0] would be out of bounds with no entry. There is no wait
    // before it: the refusal has to be there already.
    ASSERT_EQ(answers.count(), 1u);
    EXPECT_FALSE(answers.replies[0].ok);
    // The reply is a quoted JSON string, so it is parsed before being compared with the plain
    // text.
    EXPECT_EQ(nlohmann::json::parse(answers.replies[0].json), kNoWorker);
    // Commands on the main thread need none.
    dispatcher.invoke(request("sync_done"), answers.add());
    // Thread starts are still refused here, so this answer cannot have come from a newly started
    // worker.
    ASSERT_EQ(answers.count(), 2u);
    EXPECT_TRUE(answers.replies[1].ok);

    // The only worker is held: a call waits for it no longer than the pool's longest wait.
    refuse = false;
    dispatcher.invoke(request("async_held"), answers.add());
    {
      std::unique_lock lock(held_calls.mu);
      // The next call must not be sent before the held body is running, or it could take the
      // single worker itself and succeed.
      ASSERT_TRUE(held_calls.cv.wait_for(lock, std::chrono::seconds(20),
                                         [] { return held_calls.waiting == 1; }));
    }
    dispatcher.invoke(request("async_done"), answers.add());
    // The third answer has to come while the gate is closed: about 300 ms of waiting in the pool,
    // well inside the 20 seconds allowed here.
    ASSERT_TRUE(answers.wait_for(3));
    EXPECT_FALSE(answers.replies[2].ok);
    EXPECT_EQ(nlohmann::json::parse(answers.replies[2].json), kNoWorker);
    {
      std::lock_guard lock(held_calls.mu);
      // Changed under the mutex, so it cannot slip in between the worker's test of open and its
      // going to sleep, which would lose the wake-up.
      held_calls.open = true;
      held_calls.cv.notify_all();
    }
    ASSERT_TRUE(answers.wait_for(4));
    EXPECT_EQ(answers.replies[3].json, "\"libéré\"");

    // A worker again: a call like the refused ones runs.
    dispatcher.invoke(request("async_done"), answers.add());
    ASSERT_TRUE(answers.wait_for(5));
    EXPECT_EQ(answers.replies[4].json, "\"fait\"");
    pool.wait_idle();
  }
  // Every call had exactly one answer.
  EXPECT_EQ(answers.count(), 5u);
}

// An opener that holds every sign-in at the browser until released, then refuses.
class HeldBrowser : public Opener {
 public:
  // Runs inside the login call and blocks its thread. The returned text reports a failure to open,
  // so the sign-ins that got this far end rejected after the release.
  std::optional<std::string> open(const std::string&) override {
    std::unique_lock lock(mu_);
    ++waiting_;
    // The peak is taken on entry and not lowered on exit, so most() can be read after everyone has
    // left.
    most_ = std::max(most_, waiting_);
    cv_.notify_all();
    // released_ stays true, so a sign-in that arrives late goes straight on to the refusal.
    cv_.wait(lock, [&] { return released_; });
    --waiting_;
    return std::string("navigateur fermé");
  }
  // Asks for n sign-ins blocked at the same moment. It belongs before release(), after which
  // waiting_ falls again.
  bool wait_for_waiting(std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ >= n; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  std::size_t most() {
    std::lock_guard lock(mu_);
    return most_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t waiting_ = 0;
  std::size_t most_ = 0;
  bool released_ = false;
};

TEST(Dispatcher, SignInsWaitingForTheBrowserNeverHoldUpOtherCommands) {
  test::HomeSandbox sandbox;
  // The context receives pointers to state, current and browser. They are declared before the pool
  // and the dispatcher, so reverse destruction keeps them alive until both are gone.
  AppState state(sandbox.data_root() / "launcher.json", sandbox.data_root(), Stored{});
  CurrentSession current;
  HeldBrowser browser;
  test::TestContext ctx{{.app_state = &state, .current_session = &current, .opener = &browser}};
  // A client id of its own: with the build's placeholder, login refuses before the browser.
  AuthOptions auth;
  auth.endpoints.client_id = "11111111-2222-3333-4444-555555555555";
  ctx->auth = auth;
  TaskPool pool;  // the launcher's own limits
  Dispatcher dispatcher(ctx, pool);

  // Guards logins and usage, both written by callbacks on whichever thread answers.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<CommandReply> logins;
  std::optional<CommandReply> usage;
  constexpr std::size_t kLogins = 40;
  for (std::size_t i = 0; i < kLogins; ++i) {
    CommandRequest login;
    login.name = "login";
    dispatcher.invoke(std::move(login), [&](CommandReply r) {
      std::lock_guard lock(mu);
      logins.push_back(std::move(r));
      cv.notify_all();
    });
  }
  // Makes sure that at least one sign-in is blocked before storage_usage is sent; otherwise that
  // call might run with nothing in its way.
  ASSERT_TRUE(browser.wait_for_waiting(1));
  CommandRequest storage;
  storage.name = "storage_usage";
  dispatcher.invoke(std::move(storage), [&](CommandReply r) {
    std::lock_guard lock(mu);
    usage = std::move(r);
    cv.notify_all();
  });
  {
    // The lock is kept after the wait, so the loop over logins below cannot meet a callback that
    // is adding to it.
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return usage.has_value(); }));
    EXPECT_TRUE(usage->ok) << usage->json;
    // Only sign-ins past their share have been answered, with the resources text.
    for (const auto& r : logins) EXPECT_EQ(nlohmann::json::parse(r.json), kNoWorker);
  }
  browser.release();
  std::unique_lock lock(mu);
  // The forty answers are of two kinds, refused for want of a thread or turned away by the
  // browser, and both have ok false.
  ASSERT_TRUE(
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return logins.size() == kLogins; }));
  for (const auto& r : logins) EXPECT_FALSE(r.ok);
  // An upper bound and not an equality: how many sign-ins reach the browser together depends on
  // timing, but the share must not be exceeded.
  EXPECT_LE(browser.most(), Dispatcher::kThreadsPerSignIn);
}

// A server that accepts and never answers holds every server_status call made to it. A newer
// call of the same command and the calls of other commands start at once all the same; only a
// call past the command's share waits, for about a second, and then has the resources text.
TEST(Dispatcher, CallsHeldByASilentServerHoldUpNoNewerCall) {
  using Clock = std::chrono::steady_clock;
  test::HomeSandbox sandbox;
  AppState state(sandbox.data_root() / "launcher.json", sandbox.data_root(), Stored{});
  StatusOptions status;
  status.limit = std::chrono::minutes(5);  // held until the test lets them go
  SiteFeedOptions feed;
  feed.base_url = "http://127.0.0.1:9";  // refused at once
  test::TestContext ctx{{.app_state = &state}};
  ctx->status = status;
  ctx->site_feed = feed;
  // One collector per kind of call, so a reply is matched to its question whatever the order of
  // arrival.
  Answers held, newer, site, usage, past_share;
  TaskPool pool;  // the launcher's own limits
  // Held by pointer so that the test can destroy the server midway, which is what ends the held
  // calls.
  auto silent = std::make_unique<test::PingServer>("");
  {
    Dispatcher dispatcher(ctx, pool);
    // However the test ends, the held calls are let go before their threads are waited for.
    struct Release {
      // A reference to the pointer, not to the server: after the explicit reset further down, the
      // destructor finds it empty and does nothing.
      std::unique_ptr<test::PingServer>& server;
      ~Release() { server.reset(); }
    } release{silent};
    const std::string args = R"({"host":"127.0.0.1:)" + std::to_string(silent->port()) + R"("})";
    const auto hold = [&](std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        CommandRequest ping = request("server_status");
        ping.args_json = args;
        dispatcher.invoke(std::move(ping), held.add());
      }
    };
    // Must not exceed Dispatcher::kThreadsPerCommand: the rest of the share is found by an
    // unsigned subtraction, which would wrap to a huge count.
    constexpr std::size_t kHeld = 40;
    hold(kHeld);
    // Connections prove that the calls are running. One still queued for a thread would not have
    // reached the server.
    EXPECT_TRUE(silent->wait_for_connections(kHeld)) << silent->connections() << " reached it";

    // Alone, a ping to a port that refuses ends in milliseconds; so does the feed.
    const auto asked = Clock::now();
    CommandRequest refused = request("server_status");
    refused.args_json = R"({"host":"127.0.0.1:9"})";
    dispatcher.invoke(std::move(refused), newer.add());
    dispatcher.invoke(request("site_feed"), site.add());
    dispatcher.invoke(request("storage_usage"), usage.add());
    ASSERT_TRUE(newer.wait_for(1)) << "the newer ping waited behind the held ones";
    ASSERT_TRUE(site.wait_for(1)) << "site_feed waited behind the silent server";
    ASSERT_TRUE(usage.wait_for(1)) << "storage_usage waited behind the silent server";
    // Ten seconds for the three calls together, against the five minutes the held pings may last,
    // so a call queued behind them would be noticed.
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(10));
    // A refused connection is reported as an offline status with null fields, not as an error
    // text.
    EXPECT_EQ(newer.replies[0].json,
              R"({"online":false,"players":null,"max":null,"favicon":null})");
    EXPECT_EQ(site.replies[0].json, R"({"news":null,"modes":null,"votes":null})");
    EXPECT_TRUE(usage.replies[0].ok) << usage.replies[0].json;
    EXPECT_EQ(held.count(), 0u) << "the held calls were no longer all held";

    // The command's whole share held: one call more waits about a second, no more.
    hold(Dispatcher::kThreadsPerCommand - kHeld);
    // Connections add up over the test, so the target is the whole share, including the first
    // forty.
    ASSERT_TRUE(silent->wait_for_connections(Dispatcher::kThreadsPerCommand));
    const auto past = Clock::now();
    CommandRequest one_more = request("server_status");
    one_more.args_json = args;
    dispatcher.invoke(std::move(one_more), past_share.add());
    ASSERT_TRUE(past_share.wait_for(1));
    const auto waited = Clock::now() - past;
    // The refusal may not come before the pool's longest wait; the ten seconds above it leave room
    // for a slow machine.
    EXPECT_GE(waited, pool.limits().max_wait);
    EXPECT_LT(waited, pool.limits().max_wait + std::chrono::seconds(10));
    EXPECT_FALSE(past_share.replies[0].ok);
    EXPECT_EQ(nlohmann::json::parse(past_share.replies[0].json), kNoWorker);
    // The count has not moved, so the refused call was turned away before its ping reached the
    // server.
    EXPECT_EQ(silent->connections(), static_cast<int>(Dispatcher::kThreadsPerCommand));

    silent.reset();  // their connections close: each ends offline
    ASSERT_TRUE(held.wait_for(Dispatcher::kThreadsPerCommand));
    for (const auto& r : held.replies)
      EXPECT_EQ(r.json, R"({"online":false,"players":null,"max":null,"favicon":null})");
  }
  EXPECT_EQ(past_share.count(), 1u) << "answered once";
}

TEST(CommandArgs, RejectionTexts) {
  struct Case {
    const char* args;
    const char* key;
    const char* kind;  // u64, u32, text, bool, bytes
    const char* want;  // empty: accepted
  };
  // The numeric rows sit on the limits: 4294967295 is the largest u32 and the next integer is
  // refused, as 256 is for a byte. A whole value written as 2.75e3 still counts as floating point
  // and is shown as 2750.0.
  const Case cases[] = {
      {"{}", "after", "u64",
       "invalid args `after` for command `cmd`: command cmd missing required key after"},
      {R"({"after":-1})", "after", "u64",
       "invalid args `after` for command `cmd`: invalid value: integer `-1`, expected u64"},
      {R"({"after":1.5})", "after", "u64",
       "invalid args `after` for command `cmd`: invalid type: floating point `1.5`, expected u64"},
      {R"({"after":2.75e3})", "after", "u64",
       "invalid args `after` for command `cmd`: invalid type: floating point `2750.0`, expected "
       "u64"},
      {R"({"after":"3"})", "after", "u64",
       "invalid args `after` for command `cmd`: invalid type: string \"3\", expected u64"},
      {R"({"after":0})", "after", "u64", ""},
      {R"({"offset":4294967295})", "offset", "u32", ""},
      {R"({"offset":4294967296})", "offset", "u32",
       "invalid args `offset` for command `cmd`: invalid value: integer `4294967296`, expected "
       "u32"},
      {R"({"uuid":null})", "uuid", "text",
       "invalid args `uuid` for command `cmd`: invalid type: null, expected a string"},
      {R"({"enabled":1})", "enabled", "bool",
       "invalid args `enabled` for command `cmd`: invalid type: integer `1`, expected a boolean"},
      {R"({"bytes":[0,255]})", "bytes", "bytes", ""},
      {R"({"bytes":[256]})", "bytes", "bytes",
       "invalid args `bytes` for command `cmd`: invalid value: integer `256`, expected u8"},
      {R"({"bytes":"x"})", "bytes", "bytes",
       "invalid args `bytes` for command `cmd`: invalid type: string \"x\", expected a sequence"},
  };
  // The argument is a label for failure messages; setting the locale is left to the caller.
  auto check_all = [&](const char* locale) {
    for (const auto& c : cases) {
      CommandRequest req;
      req.name = "cmd";
      req.args_json = c.args;
      CommandArgs args("cmd", req);
      std::string got;
      // Generic because the accessors return different result types. When the argument is
      // accepted, got stays empty and so equals an empty want.
      auto take = [&](auto res) {
        if (!res.ok()) got = nlohmann::json::parse(res.error().json).template get<std::string>();
      };
      // Copied into a string so that the comparisons below look at text and not at pointers.
      std::string kind = c.kind;
      if (kind == "u64") take(args.u64(c.key));
      if (kind == "u32") take(args.u32(c.key));
      if (kind == "text") take(args.text(c.key));
      if (kind == "bool") take(args.boolean(c.key));
      if (kind == "bytes") take(args.bytes(c.key));
      EXPECT_EQ(got, c.want) << locale << ": " << c.args;
    }
  };
  check_all("C");
  // The same texts where GTK has set a French locale from the environment.
  for (const char* name : test::kFrenchLocales) {
    test::FrenchLocale french(name);
    // Without this check, a machine that lacks the locale would pass without having tried a
    // decimal comma.
    ASSERT_TRUE(french.active()) << french.error();
    check_all(name);
  }
}

TEST(Dispatcher, RejectionsAreTheSameUnderFrenchLocales) {
  test::TestContext ctx;
  test::CommandHarness h(ctx);
  const std::pair<const char*, const char*> calls[] = {
      {"game_console", R"({"after":1.5})"},
      {"game_console", R"({"after":-2.5e-3})"},
      {"set_personal_mod_enabled", R"({"id":"a.jar","enabled":0.5})"},
  };
  // Filled before a French locale is set, as the reference for the repeated calls.
  std::vector<std::string> in_c;
  for (auto [name, args] : calls) in_c.push_back(h.call(name, args).text());
  EXPECT_EQ(in_c[0],
            "invalid args `after` for command `game_console`: invalid type: floating point `1.5`, "
            "expected u64");
  // -2.5e-3 comes back as -0.0025: the text is made from the parsed number and not from the
  // characters sent, which is where a locale could interfere.
  EXPECT_EQ(in_c[1],
            "invalid args `after` for command `game_console`: invalid type: floating point "
            "`-0.0025`, expected u64");
  for (const char* locale : test::kFrenchLocales) {
    test::FrenchLocale french(locale);
    ASSERT_TRUE(french.active()) << french.error();
    for (std::size_t i = 0; i < std::size(calls); ++i)
      EXPECT_EQ(h.call(calls[i].first, calls[i].second).text(), in_c[i]) << locale;
  }
}

TEST(CommandArgs, OptionalTextAndBytesPayload) {
  CommandRequest req;
  req.name = "play";
  req.args_json = R"({"mode":null})";
  CommandArgs args("play", req);
  // The star unwraps the result, leaving the optional inside. A null value and an absent key both
  // give an empty one.
  EXPECT_FALSE(*args.optional_text("mode"));
  EXPECT_FALSE(*args.optional_text("server"));

  CommandRequest raw;
  raw.name = "remove_skin";
  // A bytes payload has no named arguments, so asking for a key is refused with a text of its own
  // and not as a missing key.
  raw.has_body = true;
  raw.body = "abc";
  CommandArgs from_bytes("remove_skin", raw);
  auto id = from_bytes.text("id");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(nlohmann::json::parse(id.error().json).get<std::string>(),
            "invalid args `id` for command `remove_skin`: command remove_skin expected a value for "
            "key id but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace tavrin
