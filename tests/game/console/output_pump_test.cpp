#include "game/console/output_pump.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fixtures/home_sandbox.h"
#include "support/text.h"

namespace tavrin {
namespace {

constexpr char kToken[] = "eyJtoken.secret-42";

struct Pipe {
  UniqueFd read, write;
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
    std::thread wo([&, fd = std::move(o.write)] { write_all(fd.get(), out); });
    std::thread we([&, fd = std::move(e.write)] { write_all(fd.get(), err); });
    pump_game_output(pump);
    wo.join();
    we.join();
    EXPECT_TRUE(pump.finished());
    entries = console_entries_after(console, 0).entries;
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
  std::vector<Want> stderr_want = {{LogLevel::Warn, "WARNING: deprecated"},
                                   {LogLevel::Error, "warning: lower"},
                                   {LogLevel::Error, " WARNING: spaced"},
                                   {LogLevel::Error, "Exception <jeton masqué>"}};
  // The two streams interleave by arrival; each keeps its own order.
  std::vector<Want> got_out, got_err;
  for (const auto& e : run.entries) {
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
  EXPECT_EQ(run.entries[0].message, "");
  EXPECT_EQ(run.entries[0].logger, "a");
}

TEST(OutputPump, BinaryGarbageChangesOnlyItsOwnLine) {
  std::string garbage;
  for (int i = 0; i < 256; ++i)
    if (i != '\n') garbage += static_cast<char>(i);
  PumpRun run("before\n" + garbage + "\nafter\n", "\xC3\n\xE2\x82\n");
  ASSERT_EQ(run.entries.size(), 5u);
  std::vector<std::string> messages;
  for (const auto& e : run.entries) messages.push_back(e.message);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "before"), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "after"), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "\xEF\xBF\xBD"), messages.end());
  for (const auto& m : messages) EXPECT_TRUE(valid_utf8(m));
  EXPECT_TRUE(valid_utf8(run.log_text));
}

TEST(OutputPump, ALineWithoutEndIsCutAtTheLimit) {
  // 2.5 MiB of two-byte characters, one byte off so that the limit falls inside one.
  std::string line = "x";
  while (line.size() < kMaxGameLineBytes * 5 / 2) line += "\xC3\xA9";
  PumpRun run("", line + "\n");
  ASSERT_EQ(run.entries.size(), 3u);
  std::string joined;
  for (const auto& e : run.entries) {
    EXPECT_LE(e.message.size(), kMaxGameLineBytes);
    EXPECT_EQ(e.message.find("\xEF\xBF\xBD"), std::string::npos) << "a character was split";
    EXPECT_EQ(e.level, LogLevel::Error);
    joined += e.message;
  }
  EXPECT_TRUE(joined == line) << "the pieces do not make up the line";
  EXPECT_EQ(run.log_text.size(), line.size() + 3);
}

TEST(OutputPump, TheTokenIsMaskedAcrossACut) {
  for (std::size_t offset : {std::size_t{1}, std::size_t{3}, sizeof kToken - 2}) {
    std::string line(kMaxGameLineBytes - offset, 'a');
    line += kToken;
    line += std::string(100, 'b');
    PumpRun run(line, line + "\n");
    EXPECT_EQ(run.log_text.find(kToken), std::string::npos) << offset;
    EXPECT_EQ(std::count_if(run.entries.begin(), run.entries.end(),
                            [](const auto& e) {
                              return e.message.find("<jeton masqué>") != std::string::npos;
                            }),
              2)
        << offset;
  }
}

TEST(OutputPump, AnEventThatNeverEndsIsFlushedAtTheLimit) {
  std::string out = "<log4j:Event logger=\"a\" level=\"INFO\" thread=\"t\">\n";
  const std::string filler(1023, 'z');
  for (int i = 0; i < 3000; ++i) out += filler + "\n";
  out += "</log4j:Event>\n";
  PumpRun run(out, "");
  ASSERT_FALSE(run.entries.empty());
  std::size_t total = 0;
  for (const auto& e : run.entries) {
    EXPECT_LE(e.message.size(), kMaxPendingEventBytes + kMaxGameLineBytes);
    total += e.message.size();
  }
  EXPECT_GE(run.entries.front().message.size(), kMaxPendingEventBytes);
  EXPECT_EQ(run.entries.front().level, LogLevel::Info);
  EXPECT_FALSE(run.entries.front().logger);  // a plain entry
  EXPECT_GT(total, 3000u * 1023);
  EXPECT_EQ(run.entries.back().message, "</log4j:Event>");
}

TEST(GameLineCut, KeepsCharactersAndTheTokenWhole) {
  struct Case {
    std::string pending;
    std::size_t limit;
    std::string token;
    std::size_t want;
  };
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
  EXPECT_EQ(clean_game_line("ttt", "tt"), "<jeton masqué>t");
  EXPECT_EQ(clean_game_line("", "tok"), "");
}

}  // namespace
}  // namespace tavrin
