/*
 * Feeds game output lines to the event parser and checks the console entries that come back. A
 * PendingEvent owned by the caller carries an unfinished event from one feed_stdout_line call to
 * the next; the call that gets the end tag returns the entry, while a plain line with text in it
 * returns its entry at once. After the last line parse_log4j_event turns what is still pending
 * into an entry. The tests are tables of input and expected result, from whole line sequences down
 * to the attribute and entity helpers.
 */
#include "game/console/log4j_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using Opt = std::optional<std::string>;

ConsoleEntry event(LogLevel level, std::optional<std::int64_t> time, Opt thread, Opt logger,
                   std::string message, Opt throwable = std::nullopt) {
  ConsoleEntry e;
  e.level = level;
  e.time = time;
  e.thread = std::move(thread);
  e.logger = std::move(logger);
  e.message = std::move(message);
  e.throwable = std::move(throwable);
  return e;
}

// Which call produced an entry: the index of the line, or the number of lines for the
// caller's final flush.
struct Produced {
  std::size_t at;
  ConsoleEntry entry;
  bool operator==(const Produced&) const = default;
};

// Plays the caller's part: one PendingEvent lives across the lines, then a single flush follows.
// An event closed by its end tag is gone by then, so the flush adds nothing; an unfinished one
// comes out with the index lines.size(), for two lines {2, ...}.
std::vector<Produced> run(const std::vector<std::string>& lines) {
  std::vector<Produced> out;
  PendingEvent pending;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (auto e = feed_stdout_line(pending, lines[i])) out.push_back({i, *e});
  if (auto e = parse_log4j_event(pending)) out.push_back({lines.size(), *e});
  EXPECT_FALSE(pending.has_value());
  return out;
}

// GoogleTest finds this by argument-dependent lookup and prints it when a comparison fails; the
// brackets make white space at the ends of a text visible.
void PrintTo(const Produced& p, std::ostream* os) {
  const auto& e = p.entry;
  *os << "at " << p.at << ": " << log_level_name(e.level)
      << " time=" << (e.time ? std::to_string(*e.time) : "none")
      << " thread=" << e.thread.value_or("none") << " logger=" << e.logger.value_or("none")
      << " message=[" << e.message
      << "] throwable=" << (e.throwable ? "[" + *e.throwable + "]" : "none");
}

const std::string kOneLine =
    R"(<log4j:Event logger="a" timestamp="1700000000000" level="WARN" thread="main">)"
    R"(<log4j:Message><![CDATA[hi]]></log4j:Message></log4j:Event>)";

// Both arguments go into the tag unescaped, so they must not hold a quote or markup. The fixed
// logger L and thread T come back in the expected entries.
std::string start(std::string_view level, std::string_view timestamp = "1") {
  return "<log4j:Event logger=\"L\" timestamp=\"" + std::string(timestamp) + "\" level=\"" +
         std::string(level) + "\" thread=\"T\">";
}
std::string one_line(std::string_view level, std::string_view timestamp = "1") {
  return start(level, timestamp) + "<log4j:Message>m</log4j:Message></log4j:Event>";
}

TEST(Log4jEvent, Framing) {
  const auto warn_hi = event(LogLevel::Warn, 1700000000000, "main", "a", "hi");
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Produced> want;
  };
  // A start tag may follow white space, U+3000 included, but other text before it makes the line
  // plain. A second start tag does not open a new event: its text joins the first one, whose level
  // and message are found first, so five lines give WARN and "first" at index 4. Without a level,
  // or without the '>' of the start tag, the gathered lines come out as one plain entry joined
  // with '\n'.
  const std::vector<Case> cases = {
      {"one-line event", {kOneLine}, {{0, warn_hi}}},
      {"event over four lines",
       {start("ERROR"), "  <log4j:Message><![CDATA[boom]]></log4j:Message>",
        "  <log4j:Throwable><![CDATA[java.lang.Error: x\n]]></log4j:Throwable>", "</log4j:Event>"},
       {{3, event(LogLevel::Error, 1, "T", "L", "boom", "java.lang.Error: x")}}},
      {"indented start tags",
       {"  \t" + one_line("INFO"), "\u3000" + one_line("INFO")},
       {{0, event(LogLevel::Info, 1, "T", "L", "m")},
        {1, event(LogLevel::Info, 1, "T", "L", "m")}}},
      {"text before the start tag is a plain line",
       {"x " + one_line("INFO")},
       {{0, plain_entry("x " + one_line("INFO"))}}},
      {"plain lines keep their spaces",
       {"  hello world  ", "[12:00] Done"},
       {{0, plain_entry("  hello world  ")}, {1, plain_entry("[12:00] Done")}}},
      {"blank lines outside an event", {"", "   ", "\t \t", "\u00a0"}, {}},
      {"empty line inside an event",
       {start("INFO"), "", "<log4j:Message><![CDATA[a]]></log4j:Message>", "</log4j:Event>"},
       {{3, event(LogLevel::Info, 1, "T", "L", "a")}}},
      {"end tag with no event pending is a plain line",
       {"</log4j:Event>"},
       {{0, plain_entry("</log4j:Event>")}}},
      {"text after the end tag stays in the event",
       {start("INFO"), "<log4j:Message>a</log4j:Message>", "</log4j:Event> trailing", "next"},
       {{2, event(LogLevel::Info, 1, "T", "L", "a")}, {3, plain_entry("next")}}},
      {"a start tag inside an unfinished event merges the two",
       {start("WARN"), "<log4j:Message>first</log4j:Message>", start("ERROR"),
        "<log4j:Message>second</log4j:Message>", "</log4j:Event>"},
       {{4, event(LogLevel::Warn, 1, "T", "L", "first")}}},
      {"unclosed event flushed at the end of input",
       {start("ERROR"), "<log4j:Message><![CDATA[cut sho"},
       {{2, event(LogLevel::Error, 1, "T", "L", "")}}},
      {"unclosed event with its message closed",
       {start("INFO"), "<log4j:Message>kept</log4j:Message>"},
       {{2, event(LogLevel::Info, 1, "T", "L", "kept")}}},
      {"event without a level is one plain entry of its whole text",
       {"<log4j:Event logger=\"L\" thread=\"T\">", "<log4j:Message>m</log4j:Message>",
        "</log4j:Event>"},
       {{2, plain_entry("<log4j:Event logger=\"L\" thread=\"T\">\n<log4j:Message>m</"
                        "log4j:Message>\n</log4j:Event>")}}},
      {"start tag without '>' is one plain entry",
       {"<log4j:Event level=\"INFO\"", "no close"},
       {{2, plain_entry("<log4j:Event level=\"INFO\"\nno close")}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.lines), c.want) << c.name;
}

TEST(Log4jEvent, Levels) {
  // Only the exact capital names ERROR, FATAL and WARN raise the level; another spelling, such as
  // warn or WARNING, and an empty value give Info. A plain entry has level Info too, so these rows
  // check the level and not that the line was read as an event.
  const std::pair<const char*, LogLevel> cases[] = {
      {"ERROR", LogLevel::Error}, {"FATAL", LogLevel::Error},  {"WARN", LogLevel::Warn},
      {"INFO", LogLevel::Info},   {"DEBUG", LogLevel::Info},   {"TRACE", LogLevel::Info},
      {"warn", LogLevel::Info},   {"WARNING", LogLevel::Info}, {"", LogLevel::Info},
  };
  for (const auto& [level, want] : cases) {
    PendingEvent p;
    auto e = feed_stdout_line(p, one_line(level));
    ASSERT_TRUE(e) << level;
    EXPECT_EQ(e->level, want) << level;
  }
}

TEST(Log4jEvent, Timestamps) {
  // The whole value has to be a decimal number that fits a signed 64-bit integer, with one
  // optional sign. 9223372036854775807 fits and one more does not; a space, a letter or a fraction
  // also leaves the time absent, and an entry is returned all the same.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"1700000000000", 1700000000000},
      {"-5", -5},
      {"+7", 7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"12345678901234567890", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& [ts, want] : cases) {
    PendingEvent p;
    auto e = feed_stdout_line(p, one_line("INFO", ts));
    ASSERT_TRUE(e) << ts;
    EXPECT_EQ(e->time, want) << ts;
  }
  PendingEvent p;
  // Only the level is present here: the other attributes and the throwable are absent and not
  // empty.
  auto e = feed_stdout_line(
      p, "<log4j:Event level=\"INFO\"><log4j:Message>m</log4j:Message></log4j:Event>");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->time, std::nullopt);
  EXPECT_EQ(e->thread, std::nullopt);
  EXPECT_EQ(e->logger, std::nullopt);
  EXPECT_EQ(e->throwable, std::nullopt);
}

TEST(Log4jEvent, ElementText) {
  struct Case {
    const char* name;
    std::string body;  // between the start tag and the end tag
    std::string message;
    Opt throwable;
  };
  // The split CDATA row in steps: the first section gives a, the text between the sections decodes
  // to ]]>, the second section gives b, and the message is a]]>b. An element counts only when its
  // end tag is found, and an open CDATA section then runs up to that end tag.
  const Case cases[] = {
      {"CDATA kept as written", "<log4j:Message><![CDATA[a &lt; <b> &amp;lt;]]></log4j:Message>",
       "a &lt; <b> &amp;lt;", std::nullopt},
      {"entities outside CDATA, &amp; last",
       "<log4j:Message>&lt;x&gt; &quot;q&quot; &apos;s&apos; &amp;lt; &#39;</log4j:Message>",
       "<x> \"q\" 's' &lt; &#39;", std::nullopt},
      {"split CDATA restores ]]>",
       "<log4j:Message><![CDATA[a]]>]]&gt;<![CDATA[b]]></log4j:Message>", "a]]>b", std::nullopt},
      {"text around CDATA sections",
       "<log4j:Message>x&amp;<![CDATA[&amp;]]>y<![CDATA[z]]></log4j:Message>", "x&&amp;yz",
       std::nullopt},
      {"unterminated CDATA takes the rest raw", "<log4j:Message>p<![CDATA[q &lt;</log4j:Message>",
       "pq &lt;", std::nullopt},
      {"message not trimmed", "<log4j:Message>  two  </log4j:Message>", "  two  ", std::nullopt},
      {"no message element", "<log4j:Throwable>t</log4j:Throwable>", "", "t"},
      {"throwable of only a newline is empty, not absent",
       "<log4j:Message>m</log4j:Message><log4j:Throwable>\n</log4j:Throwable>", "m", ""},
      {"throwable trailing white space removed",
       "<log4j:Message>m</log4j:Message><log4j:Throwable><![CDATA[  E\n\tat x\r\n \n]]>"
       "</log4j:Throwable>",
       "m", "  E\n\tat x"},
      {"unclosed throwable is absent", "<log4j:Message>m</log4j:Message><log4j:Throwable>t", "m",
       std::nullopt},
      {"element with attributes does not count", "<log4j:Message a=\"1\">m</log4j:Message>", "",
       std::nullopt},
      {"first message element wins",
       "<log4j:Message>one</log4j:Message><log4j:Message>two</log4j:Message>", "one", std::nullopt},
  };
  for (const auto& c : cases) {
    PendingEvent p;
    // Some bodies hold line breaks, but the event goes in as one string; since the end tag is in
    // it, this one call completes the event.
    auto e = feed_stdout_line(p, start("INFO") + c.body + "</log4j:Event>");
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->message, c.message) << c.name;
    EXPECT_EQ(e->throwable, c.throwable) << c.name;
  }
}

TEST(Log4jEvent, Attributes) {
  // Without its '>' the tag can be given to xml_attribute directly; the feed below adds it. xlevel
  // stands before level so that a search for the bare name, without the space before it, would
  // wrongly find ERROR.
  const std::string tag =
      R"(<log4j:Event logger="a&amp;b&lt;c" timestamp="5" xlevel="ERROR" level="INFO" thread="Worker &quot;1&quot;")";
  EXPECT_EQ(xml_attribute(tag, "level"), "INFO");
  EXPECT_EQ(xml_attribute(tag, "logger"), "a&amp;b&lt;c");  // raw
  EXPECT_EQ(xml_attribute(tag, "missing"), std::nullopt);
  EXPECT_EQ(xml_attribute(" level=\"open", "level"), std::nullopt);
  EXPECT_EQ(xml_attribute(" level = \"INFO\"", "level"), std::nullopt);

  PendingEvent p;
  auto e = feed_stdout_line(p, tag + "><log4j:Message>m</log4j:Message></log4j:Event>");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->logger, "a&b<c");
  // Entities decode after the attribute is cut out. Decoded first, the quote before the 1 would
  // look like the closing one and end the value early.
  EXPECT_EQ(e->thread, "Worker \"1\"");
  EXPECT_EQ(e->level, LogLevel::Info);
}

TEST(Log4jEvent, EntitiesDecodeInOnePass) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  // What is not one of the five named entities, in lower case and with its semicolon, is copied as
  // it stands. In &&lt; the first '&' starts nothing and is copied, and the scan goes on with the
  // next one; bytes that are not UTF-8 pass through unchanged.
  const Case cases[] = {
      {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
      // A decoded '&' never starts another entity.
      {"&amp;lt;", "&lt;"},
      {"&amp;amp;", "&amp;"},
      {"&&lt;", "&<"},
      {"&lt&gt;", "&lt>"},
      {"&LT; &#60; &nbsp; &;", "&LT; &#60; &nbsp; &;"},
      {"a & b &", "a & b &"},
      {"&&&", "&&&"},
      {"\xff&lt;\xfe", "\xff<\xfe"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_xml(c.text), c.decoded) << c.text;

  // A message made of entities only: decoding once per entity used to move the rest of the
  // text each time, and this one took far longer than the whole suite may.
  constexpr std::size_t kEntities = 3 << 20;  // 12 MiB of "&lt;"
  std::string body;
  body.reserve(kEntities * 4);
  for (std::size_t i = 0; i < kEntities; ++i) body += "&lt;";
  PendingEvent pending;
  auto e = feed_stdout_line(
      pending, start("INFO") + "<log4j:Message>" + body + "</log4j:Message></log4j:Event>");
  ASSERT_TRUE(e);
  // Nothing here measures time: decoding that costs more than linear work shows as a test that
  // takes far too long.
  EXPECT_EQ(e->message, std::string(kEntities, '<'));
}

}  // namespace
}  // namespace tavrin
