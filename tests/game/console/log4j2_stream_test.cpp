// The parser against real log4j2 output: a small Java program, compiled and run here,
// logs through log4j2 in the game's event form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/home_sandbox.h"
#include "game/console/log4j_event.h"
#include "support/text.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Stands unquoted in both shell commands, so it must hold no spaces or shell characters. The java
// command adds ':' and the quoted class directory right behind it, and the shell joins the parts
// into one argument.
const char* kClassPath =
    "/usr/share/java/log4j-api.jar:/usr/share/java/log4j-core.jar:"
    "/usr/share/java/log4j-1.2-api.jar";

// Makes s one word for the shell. Inside single quotes only the quote itself needs care: it closes
// the string, adds an escaped quote and opens the string again, so a'b becomes 'a'\''b' and an
// empty s becomes ''.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Log4j2Stream : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so it needs this writable string; dir_ takes the path
    // only once the directory exists.
    std::string tmpl = (fs::temp_directory_path() / "tavrin-log4j.XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    dir_ = tmpl;
  }
  void TearDown() override {
    // With an error code remove_all reports a failure here instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  int sh(const std::string& cmd) { return std::system(cmd.c_str()); }
  fs::path dir_;
};

TEST_F(Log4j2Stream, GameOutputParsesToItsEvents) {
  const fs::path src = fs::path(TAVRIN_SOURCE_DIR) / "tests/game/console/data/GameLog.java";
  const fs::path layout =
      fs::path(TAVRIN_SOURCE_DIR) / "tests/fixtures/stand_in_game/GameXmlLayout.java";
  const fs::path classes = dir_ / "classes", out = dir_ / "stdout.txt", trace = dir_ / "trace.txt";
  ASSERT_EQ(sh("javac -nowarn -d " + quoted(classes.string()) + " -cp " + kClassPath + " " +
               quoted(src.string()) + " " + quoted(layout.string())),
            0);
  // The single quotes keep the shell from expanding $FixedClock as a variable. That clock gives
  // the constant event time checked below.
  ASSERT_EQ(sh("java -cp " + std::string(kClassPath) + ":" + quoted(classes.string()) +
               " '-Dlog4j.Clock=GameLog$FixedClock' GameLog " + quoted(trace.string()) + " > " +
               quoted(out.string())),
            0);

  // Lines as the output pump hands them over: split at "\n", trailing "\r" removed.
  const std::string text = utf8_lossy(test::read_file(out));
  ASSERT_FALSE(text.empty());
  std::vector<ConsoleEntry> entries;
  PendingEvent pending;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    // A last line without '\n' runs to the end of the text; pos then becomes size + 1 and ends the
    // loop.
    if (nl == std::string::npos) nl = text.size();
    std::string_view line(text.data() + pos, nl - pos);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto e = feed_stdout_line(pending, line)) entries.push_back(*e);
    pos = nl + 1;
  }
  // The last event must have been closed by its own end tag, which leaves the final flush nothing
  // to return.
  EXPECT_FALSE(pending.has_value());
  EXPECT_FALSE(parse_log4j_event(pending));

  // The parser drops white space at the end of a throwable, so the trace is trimmed the same way
  // before the two are compared.
  const std::string expected_trace(trim_end_ws(test::read_file(trace)));
  ASSERT_NE(expected_trace.find("Caused by: java.io.IOException: disk gone"), std::string::npos);

  struct Want {
    LogLevel level;
    // Null marks the plain line, which is compared whole with plain_entry.
    const char* thread;
    const char* logger;
    const char* message;
    bool throwable;
  };
  const char* kMc = "net.minecraft.client.Minecraft";
  const Want want[] = {
      {LogLevel::Info, "Render thread", kMc, "Setting user: Player", false},
      {LogLevel::Info, nullptr, nullptr, "Plain stdout line", false},
      {LogLevel::Warn, "Render thread", "net.minecraft.client.sounds.SoundEngine",
       "Missing sound <b>&\"x\"</b> ]]> end", false},
      {LogLevel::Error, "Worker \"<1>\" & co", "net.minecraft.server.packs.Pack", "Pack error",
       true},
      {LogLevel::Error, "Render thread", kMc, "Crash", false},
      {LogLevel::Info, "Render thread", kMc, "Debug detail", false},
      {LogLevel::Info, "Render thread", kMc, "Trace detail", false},
      {LogLevel::Info, "Render thread", kMc, "Line one\nLine two", false},
      {LogLevel::Info, "Render thread", kMc, "", false},
      {LogLevel::Info, "Render thread", kMc, "Bienvenue à Tavrin ✓", false},
  };
  ASSERT_EQ(entries.size(), std::size(want));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const auto& w = want[i];
    SCOPED_TRACE(w.message);
    EXPECT_EQ(e.level, w.level);
    EXPECT_EQ(e.message, w.message);
    if (!w.thread) {  // the plain line
      EXPECT_EQ(e, plain_entry(w.message));
      continue;
    }
    EXPECT_EQ(e.time, 1700000000000);
    EXPECT_EQ(e.thread, w.thread);
    EXPECT_EQ(e.logger, w.logger);
    if (w.throwable)
      EXPECT_EQ(e.throwable, expected_trace);
    else
      EXPECT_EQ(e.throwable, std::nullopt);
  }
}

}  // namespace
}  // namespace tavrin
