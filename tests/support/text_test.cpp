/*
 * Table tests for the text helpers: repairing and checking UTF-8, trimming Unicode white space,
 * and literal replacement.
 */
#include "support/text.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequenceOnce) {
  struct Case {
    std::string in, out;
  };
  // U+FFFD in UTF-8. A sequence that is cut but well begun gives one of these, so F0 9F 98 yields
  // one; ED may not be followed by A0, so ED A0 80 yields one for each byte.
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFFz", "a" + r + "z"},
      {"\xF0\x9F\x98", r},  // truncated four-byte sequence
      {"\xF0\x9F\x98z", r + "z"},
      {"\xED\xA0\x80", r + r + r},  // surrogate: lead refused at its second byte
      {"\xC0\xAF", r + r},          // overlong
      {"\xE2\x82\xAC\x80", "\xE2\x82\xAC" + r},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

TEST(UnicodeWhiteSpace, Trims) {
  // The field until is the text before the first white space, so it is empty when the input starts
  // with some. Invalid bytes count as ordinary text.
  struct Case {
    std::string in, start, end, until;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {"\u3000\u00a0x\u2003", "x\u2003", "\u3000\u00a0x", ""},
      {"\u200bx", "\u200bx", "\u200bx", "\u200bx"},  // zero-width space is not white space
      {"\xFF x \xFF", "\xFF x \xFF", "\xFF x \xFF", "\xFF"},
      {"x\xA0", "x\xA0", "x\xA0", "x\xA0"},  // a stray continuation byte is not U+00A0
      {"\u00e9 ", "\u00e9 ", "\u00e9", "\u00e9"},
      {"ab\u2003cd", "ab\u2003cd", "ab\u2003cd", "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_start_ws(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end_ws(c.in), c.end) << c.in;
    EXPECT_EQ(is_blank(c.in), c.start.empty()) << c.in;
    EXPECT_EQ(until_ws(c.in), c.until) << c.in;
  }
  EXPECT_TRUE(valid_utf8("\u00e9t\u00e9"));
  EXPECT_FALSE(valid_utf8("a\xC3"));
}

TEST(ReplaceAll, LeftToRightWithoutSearchingTheReplacement) {
  struct Case {
    const char* text;
    const char* what;
    const char* with;
    const char* want;
  };
  // The scan resumes after the inserted text, so a replacement that holds the pattern cannot loop.
  // "aaa" gives "ba" because the first match uses up two letters, and an empty pattern changes
  // nothing.
  const Case cases[] = {
      {"-a=${path} -b=${path}", "${path}", "/p", "-a=/p -b=/p"},
      {"${path}${path}", "${path}", "${path}${path}", "${path}${path}${path}${path}"},
      {"aaa", "aa", "b", "ba"},
      {"x", "", "y", "x"},
      {"", "a", "b", ""},
      {"${pat", "${path}", "p", "${pat"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_all(c.text, c.what, c.with), c.want) << c.text;
}

}  // namespace
}  // namespace tavrin
