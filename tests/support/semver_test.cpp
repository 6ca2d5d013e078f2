/*
 * Checks SemVer::parse against a table of accepted and refused texts, then checks the order of
 * parsed versions pair by pair.
 */
#include "support/semver.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(SemVer, ParsesOnlyStrictVersions) {
  // A numeric pre-release part may not start with a zero, so 1.0.0-01 is refused while 1.0.0-0.3.7
  // passes. The last row's major number does not fit in 64 bits.
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"0.3.0", true},          {"10.20.30", true},
      {"1.0.0-alpha.1", true},  {"1.0.0-0.3.7", true},
      {"1.0.0+build.5", true},  {"1.0.0-rc.1+sha.abc", true},
      {"1.0.0-x-y-z.--", true}, {"", false},
      {"1.0", false},           {"1.0.0.0", false},
      {"v1.0.0", false},        {"01.0.0", false},
      {"1.0.0-01", false},      {"1.0.0-", false},
      {"1.0.0+", false},        {"1.0.0-a..b", false},
      {"1.0.0-é", false},       {" 1.0.0", false},
      {"1.-1.0", false},        {"99999999999999999999.0.0", false},
  };
  for (const auto& c : cases) {
    auto v = SemVer::parse(c.text);
    EXPECT_EQ(v.has_value(), c.valid) << c.text;
    if (v) {
      EXPECT_EQ(v->text(), c.text);
    }
  }
}

TEST(SemVer, OrdersByPrecedence) {
  // Each version ranks strictly below the next.
  const char* ascending[] = {"0.2.9",      "0.3.0-alpha",  "0.3.0-alpha.1", "0.3.0-alpha.beta",
                             "0.3.0-beta", "0.3.0-beta.2", "0.3.0-beta.11", "0.3.0-rc.1",
                             "0.3.0",      "0.3.1",        "0.10.0",        "1.0.0"};
  // Numeric parts compare as numbers, so beta.2 ranks below beta.11, and a pre-release ranks below
  // its release.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = *SemVer::parse(ascending[i]);
    auto b = *SemVer::parse(ascending[i + 1]);
    EXPECT_TRUE(a < b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(b > a) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata takes no part in equality.
  EXPECT_TRUE(*SemVer::parse("0.3.0+build.7") == *SemVer::parse("0.3.0"));
}

}  // namespace
}  // namespace tavrin
