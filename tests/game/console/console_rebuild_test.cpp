/*
 * Writes game logs of chosen shapes into a sandboxed home, rebuilds a Console from them and checks
 * the entries that come out. A log of up to kConsoleLogTail bytes is read whole, plain lines
 * included. Of a longer one only the last kConsoleLogTail bytes count, and entries begin at the
 * first event start found there. Most tests go through rebuild(), which writes the file, loads it
 * and returns the messages. The missing log, the endless device and the pipe call rebuild_console
 * directly, since they have no text to write.
 */
#include "game/console/console_rebuild.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/home_sandbox.h"

namespace tavrin {
namespace {

// One log4j XML event with CRLF line ends, as a logger writes it. The timestamp is fixed at 42 so
// that a test can check the parsed time. The message goes into CDATA unescaped, so it must not
// contain "]]>".
std::string event_text(const std::string& message, const std::string& level = "INFO") {
  return "<log4j:Event logger=\"g\" timestamp=\"42\" level=\"" + level +
         "\" thread=\"main\">\r\n  <log4j:Message><![CDATA[" + message +
         "]]></log4j:Message>\r\n</log4j:Event>\r\n";
}

std::vector<std::string> messages(const Console& c) {
  std::vector<std::string> out;
  // Ids start at 1, so asking for what follows 0 returns the oldest held entry onwards.
  for (const auto& e : console_entries_after(c, 0).entries) out.push_back(e.message);
  return out;
}

class Rebuild : public ::testing::Test {
 protected:
  std::vector<std::string> rebuild(const std::string& log) {
    test::write_file(path_, log);
    rebuild_console(console_, path_);
    return messages(console_);
  }
  // home_ stands before path_ because path_ is computed from it during construction.
  test::HomeSandbox home_;
  std::filesystem::path path_ = home_.data_root() / "logs" / "game-output.log";
  Console console_;
};

TEST_F(Rebuild, MissingLogLeavesTheConsoleEmpty) {
  rebuild_console(console_, path_);
  auto b = console_entries_after(console_, 0);
  EXPECT_TRUE(b.entries.empty());
  EXPECT_EQ(console_last_id(console_), 0u);
}

TEST_F(Rebuild, SmallLogIsReadWholeWithEveryLine) {
  // Standard error lines were logged too: outside events they become plain info entries.
  const auto got = rebuild("first plain\r\n" + event_text("hello", "WARN") + "\r\n" +
                           "WARNING: from stderr\n" + "bad \xff byte\n" + "no newline at end");
  EXPECT_EQ(got, (std::vector<std::string>{"first plain", "hello", "WARNING: from stderr",
                                           "bad \xEF\xBF\xBD byte", "no newline at end"}));
  const auto b = console_entries_after(console_, 0);
  // Rebuilding starts no session: the number stays 0 and the console is not marked as running,
  // though it holds entries.
  EXPECT_EQ(b.session, 0u);
  EXPECT_FALSE(b.running);
  EXPECT_EQ(b.entries[0].id, 1u);
  EXPECT_EQ(b.entries[1].level, LogLevel::Warn);
  EXPECT_EQ(b.entries[1].time, 42);
  EXPECT_EQ(b.entries[2].level, LogLevel::Info);
  EXPECT_EQ(console_last_id(console_), 5u);
}

TEST_F(Rebuild, LogEndingInsideAnEventStillGivesIt) {
  // The second event has its message but no closing Event tag, as when the game dies while
  // writing. The end of the file has to complete it, with its level kept.
  const auto got =
      rebuild(event_text("done") +
              "<log4j:Event logger=\"g\" timestamp=\"1\" level=\"ERROR\" "
              "thread=\"main\">\n  <log4j:Message><![CDATA[crash]]></log4j:Message>\n");
  EXPECT_EQ(got, (std::vector<std::string>{"done", "crash"}));
  EXPECT_EQ(console_entries_after(console_, 0).entries[1].level, LogLevel::Error);
}

TEST_F(Rebuild, ExactlyFourMebibytesIsReadWhole) {
  std::string log = "first\n";
  const std::string tail = event_text("last");
  // The filler makes up the exact size: 6 bytes of "first\n", the x's, 1 newline and the tail add
  // up to kConsoleLogTail. Nothing is cut, so the plain lines before the event stay and three
  // entries result.
  log += std::string(kConsoleLogTail - log.size() - tail.size() - 1, 'x') + "\n" + tail;
  ASSERT_EQ(log.size(), kConsoleLogTail);
  const auto got = rebuild(log);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.front(), "first");
  EXPECT_EQ(got.back(), "last");
}

TEST_F(Rebuild, OneByteMoreStartsAtTheFirstEventAfterTheCut) {
  std::string log = "first\n";
  const std::string tail = event_text("last");
  // Without the extra -1 of the previous test the sum is kConsoleLogTail + 1, so the part that is
  // read begins at offset 1.
  log += std::string(kConsoleLogTail - log.size() - tail.size(), 'x') + "\n" + tail;
  ASSERT_EQ(log.size(), kConsoleLogTail + 1);
  // Reading starts at "irst": it and the filler line are dropped.
  EXPECT_EQ(rebuild(log), (std::vector<std::string>{"last"}));
}

TEST_F(Rebuild, LargeLogCutInsideAnEvent) {
  // The cut lands inside the message line of an event, so the first lines read are that
  // event's tail: they must not become entries of their own.
  const std::string before = event_text("too old");
  const std::string cut_event_head =
      "<log4j:Event logger=\"g\" timestamp=\"7\" level=\"ERROR\" thread=\"main\">\n"
      "  <log4j:Message><![CDATA[";
  const std::string cut_event_rest =
      "]]></log4j:Message>\n  <log4j:Throwable><![CDATA[java.lang.Error\n\tat x\n]]>"
      "</log4j:Throwable>\n</log4j:Event>\nplain after cut\n";
  std::string after;
  for (int i = 0; i < 3; ++i) after += event_text("kept " + std::to_string(i)) + "\n";
  after += "stderr line\n";

  std::string log = before;
  // These events lie wholly before the cut and must leave no trace, not even in the ids, which
  // start at 1 with "kept 0".
  for (int i = 0; i < 50; ++i) log += event_text("old " + std::to_string(i));
  log += cut_event_head;
  const std::size_t message_start = log.size();
  // Sized so that the cut (length - 4 MiB) falls 100 bytes into the message.
  const std::size_t cut = 100;
  // The z's, cut_event_rest and after together take kConsoleLogTail + 100 bytes from message_start
  // on. The last kConsoleLogTail bytes therefore begin 100 z's into the message. "plain after cut"
  // is dropped as well, because it still comes before the first event start, while "stderr line"
  // comes later and is kept.
  log += std::string(kConsoleLogTail + cut - cut_event_rest.size() - after.size(), 'z');
  log += cut_event_rest + after;
  ASSERT_EQ(log.size() - kConsoleLogTail, message_start + cut);

  EXPECT_EQ(rebuild(log), (std::vector<std::string>{"kept 0", "kept 1", "kept 2", "stderr line"}));
  EXPECT_EQ(console_entries_after(console_, 0).entries.front().id, 1u);
}

TEST_F(Rebuild, LargeLogWithoutAnEventStartGivesNothing) {
  std::string log;
  while (log.size() <= kConsoleLogTail) log += "plain line of the game's standard error\n";
  // In a smaller log these plain lines would be entries. Past the size limit they count only after
  // an event start, and there is none here.
  EXPECT_TRUE(rebuild(log).empty());
}

TEST_F(Rebuild, ALogThatNeverEndsIsReadNoFurtherThanTheTail) {
  std::filesystem::create_directories(path_.parent_path());
  // /dev/zero never reports an end of file, so only a bound on the bytes read lets the call
  // return. It holds no newline either, so at most one entry can come of it, and none at all is
  // accepted too.
  std::filesystem::create_symlink("/dev/zero", path_);
  rebuild_console(console_, path_);
  const auto got = messages(console_);
  ASSERT_LE(got.size(), 1u);
  if (!got.empty()) {
    EXPECT_LE(got[0].size(), kConsoleLogTail);
  }
}

TEST_F(Rebuild, APipeInPlaceOfTheLogIsNotWaitedOn) {
  std::filesystem::create_directories(path_.parent_path());
  // Opening a FIFO for reading normally blocks until a writer appears. No one writes here, so a
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  rebuild_console(console_, path_);
  EXPECT_TRUE(messages(console_).empty());
}

TEST_F(Rebuild, KeepsTheNewestTenThousandEntries) {
  std::string log;
  for (int i = 0; i < 12000; ++i) log += "line " + std::to_string(i) + "\n";
  const auto got = rebuild(log);
  ASSERT_EQ(got.size(), kConsoleCapacity);
  EXPECT_EQ(got.front(), "line 2000");
  EXPECT_EQ(console_last_id(console_), 12000u);
  EXPECT_EQ(console_entries_after(console_, 0).entries.front().id, 2001u);
}

}  // namespace
}  // namespace tavrin
