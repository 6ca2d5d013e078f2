#include "support/text.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequenceOnce) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFFz", "a" + r + "z"},
      {"\xF0\x9F\x98", r},                 // truncated four-byte sequence
      {"\xF0\x9F\x98z", r + "z"},
      {"\xED\xA0\x80", r + r + r},         // surrogate: lead refused at its second byte
      {"\xC0\xAF", r + r},                 // overlong
      {"\xE2\x82\xAC\x80", "\xE2\x82\xAC" + r},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

}  // namespace
}  // namespace tavrin
