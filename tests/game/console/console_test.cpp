/*
 * Checks the in-memory console: numbering, reading after an id, sessions, JSON replies and the
 * limits on stored text. Entries go in through push_entry, which gives each the next id, and come
 * out as a ConsoleBatch holding those newer than the id asked for. Clearing or beginning a session
 * empties the console but never resets the id counter, so a reader can keep its last id across
 * both. Three limits are tried: the number of entries, the text bytes of one entry and those of
 * the whole console. A reply is bounded too, so large contents are read by polling repeatedly.
 */
#include "game/console/console.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/poll_console.h"
#include "support/json_reader.h"

namespace tavrin {
namespace {

std::vector<std::uint64_t> ids(const ConsoleBatch& b) {
  std::vector<std::uint64_t> out;
  for (const auto& e : b.entries) out.push_back(e.id);
  return out;
}

// Messages count from 0 on every call, while ids carry on from earlier pushes.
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
  // The caller's 77 is overwritten with 1 on the push.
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
  // Ids 0 to 5 all precede the oldest held entry, so each returns all five. From 10 on nothing is
  // newer. UINT64_MAX guards the arithmetic: adding 1 to it would wrap to 0 and return everything.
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

  // One entry beyond the capacity drops id 1 only, so ids 2 to kConsoleCapacity + 1 remain.
  push_entry(c, plain_entry("overflow"));
  b = console_entries_after(c, 0);
  ASSERT_EQ(b.entries.size(), kConsoleCapacity);
  EXPECT_EQ(b.entries.front().id, 2u);
  EXPECT_EQ(b.entries.back().id, kConsoleCapacity + 1);
  EXPECT_EQ(b.entries.back().message, "overflow");

  // Many turns of the ring later, the search still finds the right place.
  push_n(c, 25000);
  // The last id equals the number of pushes so far, and the oldest held is last - kConsoleCapacity
  // + 1. With a capacity of 10000 that gives 35001 and 25002.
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

  // A new session empties the console, raises the session number and sets the running flag in one
  // call. The id counter goes on, so the next entry gets 5.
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
  // Both the clear and the push change the console after the batch was taken. The batch must still
  // hold its two entries, with their text intact.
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
  // An empty throwable is present and must come out as "", unlike the unset one of the second
  // entry, which comes out as null.
  full.throwable = "";
  b.entries.push_back(full);
  ConsoleEntry bare = plain_entry("", LogLevel::Error);
  bare.id = 10;
  b.entries.push_back(bare);
  // The comparison is on the exact text, so key order counts. The quotes, newline and tab are
  // escaped, while <é> passes through unchanged.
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

TEST(Console, AnEntrysTextIsCutAtItsBound) {
  // The mark is added after the kept bytes and does not count towards the bound of the text it
  // ends: one byte too many yields the full bound plus the mark.
  const std::string mark(kCutMark);
  const std::string full(kEntryTextBytes, 'm');
  // Each "é" takes two bytes, so after the leading "x" they start at odd offsets. The bound is
  // even and would split one, so only kEntryTextBytes - 1 bytes are kept.
  std::string accented = "x";  // one byte off, so that the bound falls inside an "é"
  while (accented.size() <= kEntryTextBytes) accented += "\xC3\xA9";
  struct Case {
    const char* name;
    std::string message;
    std::optional<std::string> throwable, logger, thread;
    std::string want_message;
    std::optional<std::string> want_throwable, want_logger, want_thread;
  };
  // The names are served first, then the message, then the throwable. With 40 KiB of message and 6
  // bytes of "logger", a 64 KiB bound leaves 24 KiB - 6 for the throwable. In the next case the
  // names take 30 + 13 bytes, the message uses up the rest and the throwable shrinks to the mark
  // alone. Names over kEntryNameBytes are cut first, and their marks are charged to the message's
  // share.
  const Case cases[] = {
      {"short", "a line", "trace", "l", "t", "a line", "trace", "l", "t"},
      {"exactly the bound", full, {}, {}, {}, full, {}, {}, {}},
      {"one byte over", full + "z", {}, {}, {}, full + mark, {}, {}, {}},
      {"not inside a character",
       accented,
       {},
       {},
       {},
       accented.substr(0, kEntryTextBytes - 1) + mark,
       {},
       {},
       {}},
      {"the message first, then the throwable",
       std::string(40 << 10, 'm'),
       std::string(40 << 10, 't'),
       "logger",
       {},
       std::string(40 << 10, 'm'),
       std::string((24 << 10) - 6, 't') + mark,
       "logger",
       {}},
      {"a long message leaves the names whole", full, "trace", "net.minecraft.client.Minecraft",
       "Render thread", full.substr(0, kEntryTextBytes - 30 - 13) + mark, mark,
       "net.minecraft.client.Minecraft", "Render thread"},
      {"long names are cut on their own",
       full,
       {},
       std::string(2 << 10, 'l'),
       full,
       full.substr(0, kEntryTextBytes - 2 * (kEntryNameBytes + mark.size())) + mark,
       {},
       std::string(kEntryNameBytes, 'l') + mark,
       full.substr(0, kEntryNameBytes) + mark},
  };
  Console c;
  for (const auto& k : cases) {
    ConsoleEntry e = plain_entry(k.message);
    e.throwable = k.throwable;
    e.logger = k.logger;
    e.thread = k.thread;
    push_entry(c, e);
    // Asking for what follows the last id minus one returns just the entry pushed in this round;
    // the console is not cleared between cases.
    const ConsoleEntry got = console_entries_after(c, console_last_id(c) - 1).entries.at(0);
    // Comparing inside EXPECT_TRUE keeps texts of 64 KiB out of a failure message, which shows the
    // case and the size instead.
    EXPECT_TRUE(got.message == k.want_message) << k.name << ": " << got.message.size();
    EXPECT_EQ(got.throwable, k.want_throwable) << k.name;
    EXPECT_EQ(got.logger, k.want_logger) << k.name;
    EXPECT_EQ(got.thread, k.want_thread) << k.name;
  }
}

TEST(Console, HoldsAtMostItsTextBytesDroppingTheOldestFirst) {
  Console c;
  const std::string text(kEntryTextBytes, 'x');
  // 100 more than fit, so ids 1 to 100 must be dropped and the oldest one held is 101.
  const std::size_t pushed = kConsoleTextBytes / kEntryTextBytes + 100;
  for (std::size_t i = 0; i < pushed; ++i) push_entry(c, plain_entry(text));
  EXPECT_LE(console_text_bytes(c), kConsoleTextBytes);
  const auto held = test::poll_whole_console(c);
  ASSERT_EQ(held.size(), kConsoleTextBytes / kEntryTextBytes);
  EXPECT_EQ(held.front().id, pushed - held.size() + 1);
  EXPECT_EQ(held.back().id, pushed);
  EXPECT_EQ(console_text_bytes(c), held.size() * text.size());

  // A long entry makes room for itself by dropping as many of the oldest as it needs.
  push_entry(c, plain_entry(std::string(kEntryTextBytes * 3, 'y')));
  EXPECT_LE(console_text_bytes(c), kConsoleTextBytes);
  EXPECT_EQ(test::poll_whole_console(c).back().id, pushed + 1);

  clear_console(c);
  EXPECT_EQ(console_text_bytes(c), 0u);
  // Beginning a session has to reset the byte count just as clearing does, or the old text would
  // go on using up the limit.
  push_entry(c, plain_entry("abc"));
  begin_session(c);
  EXPECT_EQ(console_text_bytes(c), 0u);
}

TEST(Console, RepliesStayWithinTheirBytesAndTheRestFollows) {
  // The loop below pushes pairs, 300 entries in all, which must fit the console's own limits for
  // every id to be found again.
  Console c;
  // Control characters take six bytes each once escaped, the worst case of a reply.
  const std::string controls(kEntryTextBytes, '\x01');
  std::string accented;
  while (accented.size() + 2 <= kEntryTextBytes) accented += "\xC3\xA9";
  for (int i = 0; i < 150; ++i) {
    push_entry(c, plain_entry(controls));
    ConsoleEntry e = plain_entry(accented);
    // The message already fills the bound, so this throwable has no room left. The message itself
    // must stay whole, as the last check confirms.
    e.throwable = "\"quoted\\\"";
    push_entry(c, e);
  }
  std::size_t replies = 0;
  const auto all = test::poll_whole_console(c, &replies);
  EXPECT_GT(replies, 1u);
  ASSERT_EQ(all.size(), 300u);
  // Consecutive ids from 1 show that no entry is lost or repeated where one reply ends and the
  // next begins.
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].id, i + 1);
  EXPECT_EQ(all[1].message, accented);
}

TEST(Console, ConcurrentPushesGetDistinctIds) {
  Console c;
  constexpr int kThreads = 4, kEach = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&] { push_n(c, kEach); });
  // Joining makes all pushes complete before the reads below, and before the console the threads
  // refer to goes away.
  for (auto& t : threads) t.join();
  auto b = console_entries_after(c, 0);
  EXPECT_EQ(console_last_id(c), static_cast<std::uint64_t>(kThreads * kEach));
  ASSERT_EQ(b.entries.size(), kConsoleCapacity);
  // 4 * 3000 = 12000 pushes leave ids 2001 to 12000. They are consecutive only if taking an id and
  // storing the entry happen as one step; otherwise two threads could store theirs in the wrong
  // order.
  for (std::size_t i = 1; i < b.entries.size(); ++i)
    ASSERT_EQ(b.entries[i].id, b.entries[i - 1].id + 1);
}

}  // namespace
}  // namespace tavrin
