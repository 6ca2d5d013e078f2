#include "game/console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/json_reader.h"

namespace tavrin {
namespace {

std::vector<std::uint64_t> ids(const ConsoleBatch& b) {
  std::vector<std::uint64_t> out;
  for (const auto& e : b.entries) out.push_back(e.id);
  return out;
}

void push_n(Console& c, int n) {
  for (int i = 0; i < n; ++i) push_entry(c, plain_entry("line " + std::to_string(i)));
}

TEST(Console, StartsEmptyAndNumbersFromOneIgnoringTheCallersId) {
  Console c;
  auto b = console_entries_after(c, 0);
  EXPECT_EQ(b.session, 0u);
  EXPECT_FALSE(b.running);
  EXPECT_TRUE(b.entries.empty());

  ConsoleEntry e = plain_entry("a");
  e.id = 77;
  push_entry(c, e);
  push_entry(c, plain_entry("b"));
  b = console_entries_after(c, 0);
  EXPECT_EQ(ids(b), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(b.entries[0].message, "a");
  EXPECT_EQ(console_last_id(c), 2u);
}

TEST(Console, EntriesAfterAnId) {
  Console c;
  push_n(c, 5);
  clear_console(c);
  push_n(c, 5);  // ids 6..10; ids 1..5 are gone
  struct Case {
    std::uint64_t after;
    std::vector<std::uint64_t> want;
  };
  const Case cases[] = {
      {0, {6, 7, 8, 9, 10}}, {3, {6, 7, 8, 9, 10}},  // an id that was cleared
      {5, {6, 7, 8, 9, 10}}, {6, {7, 8, 9, 10}},    {8, {9, 10}}, {10, {}}, {11, {}},
      {UINT64_MAX, {}},
  };
  for (const auto& k : cases) EXPECT_EQ(ids(console_entries_after(c, k.after)), k.want) << k.after;
}

TEST(Console, FullRingDropsTheOldestAndKeepsNumbering) {
  Console c;
  push_n(c, static_cast<int>(kConsoleCapacity));
  auto b = console_entries_after(c, 0);
  ASSERT_EQ(b.entries.size(), kConsoleCapacity);
  EXPECT_EQ(b.entries.front().id, 1u);

  push_entry(c, plain_entry("overflow"));
  b = console_entries_after(c, 0);
  ASSERT_EQ(b.entries.size(), kConsoleCapacity);
  EXPECT_EQ(b.entries.front().id, 2u);
  EXPECT_EQ(b.entries.back().id, kConsoleCapacity + 1);
  EXPECT_EQ(b.entries.back().message, "overflow");

  // Many turns of the ring later, the search still finds the right place.
  push_n(c, 25000);
  const std::uint64_t last = kConsoleCapacity + 1 + 25000;
  b = console_entries_after(c, 0);
  EXPECT_EQ(b.entries.front().id, last - kConsoleCapacity + 1);
  EXPECT_EQ(ids(console_entries_after(c, last - 3)),
            (std::vector<std::uint64_t>{last - 2, last - 1, last}));
  EXPECT_EQ(console_entries_after(c, 1).entries.size(), kConsoleCapacity);
}

TEST(Console, ClearingAndNewSessionsKeepTheIdCounter) {
  Console c;
  push_n(c, 3);
  clear_console(c);
  auto b = console_entries_after(c, 0);
  EXPECT_TRUE(b.entries.empty());
  EXPECT_EQ(b.session, 0u);
  EXPECT_FALSE(b.running);
  push_entry(c, plain_entry("after clear"));
  EXPECT_EQ(ids(console_entries_after(c, 0)), (std::vector<std::uint64_t>{4}));

  begin_session(c);
  b = console_entries_after(c, 0);
  EXPECT_EQ(b.session, 1u);
  EXPECT_TRUE(b.running);
  EXPECT_TRUE(b.entries.empty());
  push_entry(c, plain_entry("new game"));
  EXPECT_EQ(ids(console_entries_after(c, 0)), (std::vector<std::uint64_t>{5}));

  // Clearing does not touch the running flag or the session.
  clear_console(c);
  b = console_entries_after(c, 0);
  EXPECT_EQ(b.session, 1u);
  EXPECT_TRUE(b.running);
  set_console_running(c, false);
  EXPECT_FALSE(console_running(c));
  begin_session(c);
  EXPECT_EQ(console_entries_after(c, 0).session, 2u);
}

TEST(Console, ABatchIsACopy) {
  Console c;
  push_n(c, 2);
  auto b = console_entries_after(c, 0);
  clear_console(c);
  push_entry(c, plain_entry("later"));
  ASSERT_EQ(b.entries.size(), 2u);
  EXPECT_EQ(b.entries[1].message, "line 1");
}

TEST(Console, ReplyJsonKeysInOrderWithNulls) {
  ConsoleBatch b;
  b.session = 3;
  b.running = true;
  ConsoleEntry full;
  full.id = 9;
  full.time = -5;
  full.level = LogLevel::Warn;
  full.thread = "Render thread";
  full.logger = "net.minecraft";
  full.message = "say \"hi\"\n\t<é>";
  full.throwable = "";
  b.entries.push_back(full);
  ConsoleEntry bare = plain_entry("", LogLevel::Error);
  bare.id = 10;
  b.entries.push_back(bare);
  EXPECT_EQ(json::dump_compact(console_batch_json(b)),
            R"({"session":3,"running":true,"entries":[)"
            R"({"id":9,"time":-5,"level":"warn","thread":"Render thread","logger":"net.minecraft",)"
            R"("message":"say \"hi\"\n\t<é>","throwable":""},)"
            R"({"id":10,"time":null,"level":"error","thread":null,"logger":null,"message":"",)"
            R"("throwable":null}]})");
  EXPECT_EQ(json::dump_compact(console_batch_json(ConsoleBatch{})),
            R"({"session":0,"running":false,"entries":[]})");
  EXPECT_EQ(
      json::dump_compact(console_entry_json(plain_entry("x"))),
      R"({"id":0,"time":null,"level":"info","thread":null,"logger":null,"message":"x","throwable":null})");
}

TEST(Console, ConcurrentPushesGetDistinctIds) {
  Console c;
  constexpr int kThreads = 4, kEach = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&] { push_n(c, kEach); });
  for (auto& t : threads) t.join();
  auto b = console_entries_after(c, 0);
  EXPECT_EQ(console_last_id(c), static_cast<std::uint64_t>(kThreads * kEach));
  ASSERT_EQ(b.entries.size(), kConsoleCapacity);
  for (std::size_t i = 1; i < b.entries.size(); ++i)
    ASSERT_EQ(b.entries[i].id, b.entries[i - 1].id + 1);
}

}  // namespace
}  // namespace tavrin
