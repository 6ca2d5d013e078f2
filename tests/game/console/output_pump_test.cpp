/*
 * Sends bytes through the output pump and checks its two results, the log text and the console's
 * entries. Most tests use PumpRun, which writes both streams into pipes and runs the pump until
 * they end; others build the pump by hand to attach a child process, to watch the memory it holds,
 * or to fix the order in which the bytes of the two streams arrive. The pump owns the reading ends
 * and is finished once both streams have ended, so the writing ends have to be closed. The console
 * gets bounded entries, the log gets the lines themselves, and the token is masked on the way.
 */
#include "game/console/output_pump.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/data_paths.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/poll_console.h"
#include "fixtures/stand_in_game.h"
#include "support/text.h"

namespace tavrin {
namespace {

constexpr char kToken[] = "eyJtoken.secret-42";

struct Pipe {
  UniqueFd read, write;
  // Close-on-exec keeps both ends out of child programs: a copy of the writing end left open there
  // would hold back the end of the stream.
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
};

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Runs the pump over what the two streams send (written from threads, so that more than a
// pipe's capacity can pass) and returns the console's entries.
class PumpRun {
 public:
  PumpRun(std::string out, std::string err, std::string token = kToken) {
    Pipe o, e;
    const auto log = sandbox.home() / "game-output.log";
    UniqueFd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    OutputPump pump(std::move(o.read), std::move(e.read), GameLog(std::move(log_fd)), console,
                    std::move(token));
    // The thread owns the writing end, so the stream ends when the thread is done. out and err are
    // taken by reference, which holds because both threads are joined before the constructor
    // returns.
    std::thread wo([&, fd = std::move(o.write)] { write_all(fd.get(), out); });
    std::thread we([&, fd = std::move(e.write)] { write_all(fd.get(), err); });
    // Has to run before the joins: a writer with more than the pipe holds is blocked until the
    // pump reads.
    pump_game_output(pump);
    wo.join();
    we.join();
    EXPECT_TRUE(pump.finished());
    entries = console_entries_after(console, 0).entries;
    // The pump is still alive here, so the log text has to be written out by the time both streams
    // have ended.
    log_text = test::read_file(log);
  }
  test::HomeSandbox sandbox;
  Console console;
  std::vector<ConsoleEntry> entries;
  std::string log_text;
};

TEST(OutputPump, LinesToTheLogAndTheConsole) {
  const std::string event =
      "<log4j:Event logger=\"net.minecraft.Main\" timestamp=\"1700000000000\" level=\"WARN\" "
      "thread=\"Render thread\">\r\n"
      "<log4j:Message><![CDATA[Session " +
      std::string(kToken) + "]]></log4j:Message>\n</log4j:Event>\n";
  PumpRun run("plain line  \r\r\n" + event + "tok:" + kToken + kToken + "\nlast without end",
              "WARNING: deprecated\nwarning: lower\n WARNING: spaced\n\n \t\nException " +
                  std::string(kToken) + "\n");

  // Finds the text wherever it stands before a line end, also as the tail of a longer line. The
  // "\n" row thus looks for an empty line: blank lines go to the log though they give no entry.
  auto has = [&](const std::string& line) {
    return run.log_text.find(line + "\n") != std::string::npos;
  };
  EXPECT_EQ(run.log_text.find(kToken), std::string::npos);
  EXPECT_EQ(run.log_text.find('\r'), std::string::npos);
  for (const char* line :
       {"plain line  ", "<log4j:Message><![CDATA[Session <jeton masqué>]]></log4j:Message>",
        "tok:<jeton masqué><jeton masqué>", "last without end", "WARNING: deprecated",
        "Exception <jeton masqué>", "\n", " \t"})
    EXPECT_TRUE(has(line)) << line;

  struct Want {
    LogLevel level;
    std::string message;
  };
  std::vector<Want> stdout_want = {{LogLevel::Info, "plain line  "},
                                   {LogLevel::Warn, "Session <jeton masqué>"},
                                   {LogLevel::Info, "tok:<jeton masqué><jeton masqué>"},
                                   {LogLevel::Info, "last without end"}};
  // A line of standard error is Error unless it begins with WARNING in capitals; small letters or
  // a space before it are enough to lose that. The blank lines give no entry.
  std::vector<Want> stderr_want = {{LogLevel::Warn, "WARNING: deprecated"},
                                   {LogLevel::Error, "warning: lower"},
                                   {LogLevel::Error, " WARNING: spaced"},
                                   {LogLevel::Error, "Exception <jeton masqué>"}};
  // The two streams interleave by arrival; each keeps its own order.
  std::vector<Want> got_out, got_err;
  for (const auto& e : run.entries) {
    // The message text tells which stream an entry came from, so no text may be expected on both.
    const bool from_stderr = std::any_of(stderr_want.begin(), stderr_want.end(),
                                         [&](const Want& w) { return w.message == e.message; });
    (from_stderr ? got_err : got_out).push_back({e.level, e.message});
  }
  ASSERT_EQ(got_out.size(), stdout_want.size());
  ASSERT_EQ(got_err.size(), stderr_want.size());
  for (std::size_t i = 0; i < stdout_want.size(); ++i) {
    EXPECT_EQ(got_out[i].level, stdout_want[i].level) << stdout_want[i].message;
    EXPECT_EQ(got_out[i].message, stdout_want[i].message);
  }
  for (std::size_t i = 0; i < stderr_want.size(); ++i) {
    EXPECT_EQ(got_err[i].level, stderr_want[i].level) << stderr_want[i].message;
    EXPECT_EQ(got_err[i].message, stderr_want[i].message);
  }
  const auto event_entry = std::find_if(run.entries.begin(), run.entries.end(),
                                        [](const auto& e) { return e.logger.has_value(); });
  ASSERT_NE(event_entry, run.entries.end());
  EXPECT_EQ(event_entry->thread, "Render thread");
  EXPECT_EQ(event_entry->time, 1700000000000);
}

// Found by fuzzing: CDATA sections that split the token in the line join it again.
TEST(OutputPump, TheTokenIsMaskedInDecodedEventsToo) {
  // In the line the token is broken in two by a section end and a section start, so a search of
  // the line misses it. Decoding joins the halves, and the message has to be masked again after
  // that.
  const std::string split = "eyJtoken.sec]]><![CDATA[ret-42";
  PumpRun run("<log4j:Event logger=\"a\" level=\"INFO\" thread=\"t\">\n<log4j:Message><![CDATA[" +
                  split + "]]></log4j:Message>\n</log4j:Event>\n",
              "");
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_EQ(run.entries[0].message, "<jeton masqué>");
}

TEST(OutputPump, AnEmptyTokenMasksNothing) {
  PumpRun run("a line\n", "", "");
  EXPECT_EQ(run.log_text, "a line\n");
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_EQ(run.entries[0].message, "a line");
}

TEST(OutputPump, AnEventCutShortByTheEndStillReachesTheConsole) {
  PumpRun run(
      "<log4j:Event logger=\"a\" level=\"ERROR\" thread=\"t\">\n"
      "<log4j:Message><![CDATA[dying",
      "");
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_EQ(run.entries[0].level, LogLevel::Error);
  // The message element was never closed, so its text is not taken; the level and logger come from
  // the start tag, which was complete.
  EXPECT_EQ(run.entries[0].message, "");
  EXPECT_EQ(run.entries[0].logger, "a");
}

TEST(OutputPump, BinaryGarbageChangesOnlyItsOwnLine) {
  std::string garbage;
  // Every byte value but '\n' in one line, 255 bytes, among them zero, '\r' and bytes that are
  // never valid UTF-8.
  for (int i = 0; i < 256; ++i)
    if (i != '\n') garbage += static_cast<char>(i);
  PumpRun run("before\n" + garbage + "\nafter\n", "\xC3\n\xE2\x82\n");
  // Three lines of standard output and two of standard error, which are characters broken off
  // after one and two bytes.
  ASSERT_EQ(run.entries.size(), 5u);
  std::vector<std::string> messages;
  for (const auto& e : run.entries) messages.push_back(e.message);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "before"), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "after"), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "\xEF\xBF\xBD"), messages.end());
  for (const auto& m : messages) EXPECT_TRUE(valid_utf8(m));
  EXPECT_TRUE(valid_utf8(run.log_text));
}

TEST(OutputPump, ALongLineIsWholeInTheLogAndCutInTheConsole) {
  // 2.5 MiB of two-byte characters, one byte off so that the bounds fall inside one.
  std::string line = "x";
  while (line.size() < kMaxGameLineBytes * 5 / 2) line += "\xC3\xA9";
  PumpRun run("", line + "\n");
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes on a failure.
  EXPECT_TRUE(run.log_text == line + "\n") << "the log does not hold the line whole";
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_EQ(run.entries[0].level, LogLevel::Error);
  // Whole characters end at odd lengths, 1, 3, 5 and so on. The even bound falls inside one, so
  // the cut moves back one byte and the text stays valid UTF-8.
  EXPECT_TRUE(run.entries[0].message ==
              line.substr(0, kEntryTextBytes - 1) + std::string(kCutMark));
}

TEST(OutputPump, TheTokenIsMaskedAcrossACut) {
  // The token starts this many bytes before the limit, so the limit falls after its first, third
  // or last but one character. sizeof counts the closing zero byte: 19 - 2 = 17 of the token's 18
  // characters.
  for (std::size_t offset : {std::size_t{1}, std::size_t{3}, sizeof kToken - 2}) {
    std::string line(kMaxGameLineBytes - offset, 'a');
    line += kToken;
    line += std::string(100, 'b');
    const std::string masked = replace_all(line, kToken, "<jeton masqué>");
    // One stream at a time (two long lines at once may share the log's lines); the last line
    // of standard output has no end.
    for (const bool from_stdout : {true, false}) {
      SCOPED_TRACE(from_stdout ? "standard output" : "standard error");
      PumpRun run(from_stdout ? line : "", from_stdout ? "" : line + "\n");
      EXPECT_TRUE(run.log_text == masked + "\n") << offset;
      ASSERT_EQ(run.entries.size(), 1u);
      EXPECT_TRUE(run.entries[0].message.ends_with(kCutMark)) << offset;
    }
  }
}

TEST(OutputPump, CarriageReturnsAtACutEndTheLineOnlyWhereItEnds) {
  // Ten more returns than the limit. When the limit is reached it is not yet known whether they
  // end the line, and are dropped, or stand before more text, and are kept, so the next bytes
  // decide.
  const std::string returns(kMaxGameLineBytes + 10, '\r');
  // The limit falls right behind the two returns; the b after them makes them part of the line.
  const std::string mid = std::string(kMaxGameLineBytes - 2, 'a') + "\r\rb";
  struct Case {
    const char* name;
    std::string line;
    std::string logged;
  };
  const Case cases[] = {
      {"only returns", returns, ""},
      {"returns then text", returns + "z", returns + "z"},
      {"text then returns", "z" + returns, "z"},
      {"returns across the cut inside the line", mid, mid},
  };
  for (const auto& c : cases) {
    PumpRun run(c.line + "\r\n", "");
    EXPECT_TRUE(run.log_text == c.logged + "\n") << c.name << ": " << run.log_text.size();
  }
}

TEST(OutputPump, AnEventThatNeverEndsIsFlushedAtTheLimit) {
  const std::string start = "<log4j:Event logger=\"a\" level=\"INFO\" thread=\"t\">";
  const std::string filler(1023, 'z');
  std::string out = start + "\n";
  for (int i = 0; i < 3000; ++i) out += filler + "\n";
  out += "</log4j:Event>\n";
  PumpRun run(out, "");
  EXPECT_TRUE(run.log_text == out);
  ASSERT_GT(run.entries.size(), 2u);
  // The unfinished event goes out as a plain entry, cut to the entry's bound.
  EXPECT_EQ(run.entries.front().message.size(), kEntryTextBytes + kCutMark.size());
  EXPECT_TRUE(run.entries.front().message.starts_with(start + "\n" + filler));
  EXPECT_TRUE(run.entries.front().message.ends_with(kCutMark));
  EXPECT_EQ(run.entries.front().level, LogLevel::Info);
  EXPECT_FALSE(run.entries.front().logger);  // a plain entry
  // The lines after it are plain lines again.
  for (std::size_t i = 1; i + 1 < run.entries.size(); ++i)
    ASSERT_EQ(run.entries[i].message, filler) << i;
  // Of 3002 lines more than 1000 are entries, so the flush came before the event had gathered
  // about 2000 lines of 1 KiB, near 2 MiB.
  EXPECT_GT(run.entries.size(), 1000u);
  EXPECT_EQ(run.entries.back().message, "</log4j:Event>");
}

// A mod that logs a 200 KiB message with its exception, through the game's real log4j layout
// (the stand-in game): the console entry keeps the thread and the logger whole and cuts the
// message, then the throwable, within the entry's bound.
TEST(OutputPump, AHugeEventMessageKeepsItsThreadAndLogger) {
  test::HomeSandbox sandbox;
  const DataPaths paths = *data_paths();
  const std::string logger = "net.example.brokenmod.ChunkLoader";
  std::string message;
  for (int i = 0; message.size() < (200 << 10); ++i)
    message += "chunk " + std::to_string(i) + " failed; ";
  test::write_stand_in_script(paths, {"fail " + logger + " " + message});
  auto child = test::spawn_stand_in(paths, {});
  ASSERT_TRUE(child) << child.error().text();
  Console console;
  OutputPump pump(child->take_stdout(), child->take_stderr(), GameLog(), console, "");
  // The pump runs before the wait: a child with more output than the pipe holds does not exit
  // until someone reads it.
  pump_game_output(pump);
  EXPECT_EQ(child->wait().code, 0);

  const auto entries = console_entries_after(console, 0).entries;
  ASSERT_EQ(entries.size(), 1u);
  const ConsoleEntry& e = entries[0];
  EXPECT_EQ(e.level, LogLevel::Error);
  EXPECT_EQ(e.thread, "main");
  EXPECT_EQ(e.logger, logger);
  // The thread and logger are counted first: 4 + 33 bytes come off the entry's bound and the
  // message gets the rest. It uses all of that, so the throwable below is left with the cut mark
  // alone.
  const std::size_t left = kEntryTextBytes - logger.size() - std::string_view("main").size();
  EXPECT_TRUE(e.message == message.substr(0, left) + std::string(kCutMark))
      << e.message.size() << " bytes: " << e.message.substr(0, 80);
  EXPECT_EQ(e.throwable, std::string(kCutMark));
}

// The length of each line written to a pipe, read on a thread of its own.
class LineLengths {
 public:
  // Keeps counts and no text, so that hundreds of MiB can pass. The thread works on this object's
  // members, so the object must stay where it is, and lines() may be called once, after the
  // writing end is closed.
  LineLengths() {
    Pipe p;
    write = std::move(p.write);
    thread_ = std::thread([this, fd = std::move(p.read)] {
      std::vector<char> buf(1 << 16);
      for (;;) {
        const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
          if (buf[static_cast<std::size_t>(i)] != '\n') {
            ++current_;
          } else {
            lengths_.push_back(current_);
            current_ = 0;
          }
        }
      }
    });
  }
  // The lines once the writing end is closed; the last one without its end counts too.
  std::vector<std::size_t> lines() {
    // Waits for the end of the stream. After the join no other thread touches the counts, so they
    // need no lock.
    thread_.join();
    if (current_ > 0) lengths_.push_back(current_);
    return lengths_;
  }
  UniqueFd write;

 private:
  std::thread thread_;
  std::size_t current_ = 0;
  std::vector<std::size_t> lengths_;
};

TEST(OutputPump, HundredsOfMiBWithoutALineEndStayBoundedInMemoryAndInTheConsole) {
  constexpr std::size_t kLongLineMiB = 256, kLines = 1100, kLineBytes = 96 << 10;
  Console console;
  Pipe o, e;
  LineLengths log;
  OutputPump pump(std::move(o.read), std::move(e.read), GameLog(std::move(log.write)), console,
                  kToken);
  // One stream after the other, so that the log's lines come out in a known order.
  std::thread writer([out = std::move(o.write), err = std::move(e.write)]() mutable {
    const std::string line = std::string(kLineBytes, 'o') + "\n";
    for (std::size_t i = 0; i < kLines; ++i) write_all(out.get(), line);
    out.reset();
    const std::string chunk(1 << 20, 'e');
    for (std::size_t i = 0; i < kLongLineMiB; ++i) write_all(err.get(), chunk);
  });
  // The loop stands in for pump_game_output so that the held bytes can be sampled after each
  // round.
  std::size_t most_held = 0;
  while (!pump.finished()) {
    pollfd fds[2] = {{pump.stdout_fd(), POLLIN, 0}, {pump.stderr_fd(), POLLIN, 0}};
    ASSERT_GE(::poll(fds, 2, -1), 0);
    // Any event counts, not just POLLIN: a closed writing end can report POLLHUP alone, and the
    // end has to be read too.
    if (fds[0].revents) pump.read_stdout();
    if (fds[1].revents) pump.read_stderr();
    most_held = std::max(most_held, pump.held_bytes());
  }
  writer.join();

  EXPECT_LE(most_held, 4 * kMaxGameLineBytes);
  EXPECT_LE(console_text_bytes(console), kConsoleTextBytes);
  std::size_t replies = 0;
  const auto entries = test::poll_whole_console(console, &replies);
  ASSERT_FALSE(entries.empty());
  EXPECT_GT(entries.front().id, 1u) << "the oldest entries make room for the newest";
  // The ids have no gap: ids 5 to 9 would have to be 9 - 5 + 1 = 5 entries.
  EXPECT_EQ(entries.back().id - entries.front().id + 1, entries.size());
  EXPECT_GT(replies, 1u);
  const std::string cut_long = std::string(kEntryTextBytes, 'e') + std::string(kCutMark);
  const std::string cut_line = std::string(kEntryTextBytes, 'o') + std::string(kCutMark);
  std::size_t long_seen = 0;
  for (const auto& entry : entries) {
    if (entry.message == cut_long) {
      ++long_seen;
      EXPECT_EQ(entry.level, LogLevel::Error);
    } else {
      ASSERT_TRUE(entry.message == cut_line) << entry.message.size();
    }
  }
  // The long line comes in many reads but makes one entry; what follows the cut adds none.
  EXPECT_EQ(long_seen, 1u);

  // The log holds every line whole.
  std::vector<std::size_t> want(kLines, kLineBytes);
  want.push_back(kLongLineMiB << 20);
  // lines() returns only after the log's writing end is closed. The pump is still alive, so it has
  // to close the log itself once finished.
  EXPECT_EQ(log.lines(), want);
}

// Lines of the log as runs of one character: {'a', 3} for "aaa".
using CharRun = std::pair<char, std::size_t>;
std::vector<CharRun> runs_of(const std::string& log) {
  std::vector<CharRun> out;
  std::size_t start = 0;
  for (auto nl = log.find('\n'); nl != std::string::npos; nl = log.find('\n', start)) {
    const std::string_view line = std::string_view(log).substr(start, nl - start);
    // A line with two different characters would mean that the streams were mixed in it. An empty
    // line is reported as a run of 0 spaces.
    EXPECT_EQ(line.find_first_not_of(line.empty() ? ' ' : line[0]), std::string_view::npos);
    out.emplace_back(line.empty() ? ' ' : line[0], line.size());
    start = nl + 1;
  }
  EXPECT_EQ(start, log.size()) << "the log ends with a line end";
  return out;
}

TEST(OutputPump, TheLogKeepsLinesWholeWhileTheOtherStreamWrites) {
  constexpr std::size_t kLong = kMaxGameLineBytes * 3 / 2;
  const std::string short_err = std::string(1023, 'b') + "\n";
  std::string flood;  // more than may wait for the long line
  while (flood.size() <= 2 * kLogWaitingBytes) flood += short_err;
  const std::size_t flood_lines = flood.size() / short_err.size();
  struct Step {
    bool from_stdout;
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<CharRun> whole;    // the log's lines, when they are known
    std::size_t a_bytes, b_bytes;  // all of each stream, whatever the cuts
    std::size_t b_line;            // the length of each of b's lines, when they are kept whole
  };
  // The first case fixes the whole log: the short line arrives in the middle of the long one but
  // comes after it, so the runs are kLong + 4 and 3. In the other two the place of the cuts is
  // left open and the totals are checked; for the flood, one line end per short line is taken off.
  // A b_line of 0 skips the length check, as either long line may be cut.
  const Case cases[] = {
      {"a short line waits for the long one",
       {{true, std::string(kLong, 'a')}, {false, "bbb\n"}, {true, "aaaa\n"}},
       {{'a', kLong + 4}, {'b', 3}},
       kLong + 4,
       3,
       3},
      {"a flood of short lines cuts the long one",
       {{true, std::string(kLong, 'a')}, {false, flood}, {true, "a\n"}},
       {},
       kLong + 1,
       flood.size() - flood_lines,
       1023},
      {"two long lines at once",
       {{true, std::string(kLong, 'a')},
        {false, std::string(kLong, 'b')},
        {true, "a\n"},
        {false, "b\n"}},
       {},
       kLong + 1,
       kLong + 1,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::HomeSandbox sandbox;
    const auto path = sandbox.home() / "game-output.log";
    Console console;
    {
      // The bytes come through accept, not from the descriptors, which makes the order of the two
      // streams exact. The pump goes out of scope, and the log with it, before the file is read.
      OutputPump pump(UniqueFd(), UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)),
                      GameLog(UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666))),
                      console, kToken);
      for (const auto& step : c.steps) pump.accept(step.from_stdout, step.bytes);
      pump.end(true);
      pump.end(false);
      ASSERT_TRUE(pump.finished());
    }
    const auto runs = runs_of(test::read_file(path));
    if (!c.whole.empty()) {
      EXPECT_EQ(runs, c.whole);
    }
    std::size_t a = 0, b = 0;
    for (const auto& [ch, n] : runs) {
      (ch == 'a' ? a : b) += n;
      if (ch == 'b' && c.b_line) {
        EXPECT_EQ(n, c.b_line);
      }
    }
    // Equal totals show that no byte was lost or written twice, wherever the lines were cut.
    EXPECT_EQ(a, c.a_bytes);
    EXPECT_EQ(b, c.b_bytes);
  }
}

TEST(GameLineCut, KeepsCharactersAndTheTokenWhole) {
  struct Case {
    std::string pending;
    std::size_t limit;
    std::string token;
    std::size_t want;
  };
  // The result is how many bytes to take now. In the first TOK row a cut at 8 would leave TO
  // before it and K behind, so it goes back to 6. A character across the limit is treated the same
  // way, but where there is no first byte to go back to the limit stands, so that bytes are still
  // taken. The "é" literal is in two parts because \xA9 would otherwise take c and d as more hex
  // digits.
  const std::vector<Case> cases = {
      {"abcdefgh", 4, "", 4},
      {"abcdefTOKxy", 8, "TOK", 6},  // "TO" would be cut off its rest
      {"abcdefgTOK", 8, "TOK", 7},   // "T" likewise
      {"abcdeTOKxy", 8, "TOK", 8},   // a whole token before the cut
      {"abcdefTOKxy", 5, "TOK", 5},  // a token this long for the limit is not looked for
      {"ab\xC3\xA9"
       "cd",
       3, "", 2},                              // not inside "é"
      {"\x80\x80\x80\x80\x80\x80", 4, "", 4},  // no character to keep whole
      {"abc", 8, "TOK", 3},
      {"ab\xE2\x82", 4, "", 2},  // an unfinished character at the very end
      {"ab\xE2\x82\xAC", 5, "", 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(game_line_cut(c.pending, c.limit, c.token), c.want) << c.pending;
}

TEST(CleanGameLine, DecodesStripsAndMasks) {
  EXPECT_EQ(clean_game_line("a\r\r", "t"), "a");
  EXPECT_EQ(clean_game_line("a\rb\r", ""), "a\rb");
  EXPECT_EQ(clean_game_line("\xFFx", ""), "\xEF\xBF\xBDx");
  // Replaced from left to right without overlap: the first two t are masked and the third stays.
  EXPECT_EQ(clean_game_line("ttt", "tt"), "<jeton masqué>t");
  EXPECT_EQ(clean_game_line("", "tok"), "");
}

}  // namespace
}  // namespace tavrin
