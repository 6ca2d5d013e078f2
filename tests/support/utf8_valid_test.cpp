#include "support/text.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Utf8, StrictValidation) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {""sv, true},
      {"plain ascii"sv, true},
      {"é € 😀 \xf4\x8f\xbf\xbf"sv, true},
      {"a\0b"sv, true},
      {"\xc3"sv, false},              // cut after the first byte
      {"\xf0\x9f\x98"sv, false},      // cut inside a 4-byte form
      {"\xc0\xaf"sv, false},          // overlong
      {"\xe0\x80\xaf"sv, false},      // overlong
      {"\xed\xa0\x80"sv, false},      // surrogate
      {"\xf4\x90\x80\x80"sv, false},  // above U+10FFFF
      {"\xff"sv, false},
      {"\x80"sv, false},
      {"\xe2\x82x"sv, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(valid_utf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
}

}  // namespace
}  // namespace tavrin
