/*
 * Checks how the Minecraft requirement declared by a Fabric mod is judged against a game version,
 * and which version an "outdated" answer names. A large table for a release game runs under the
 * default and the French locale; smaller ones cover pre-releases and snapshots. The last tests go
 * beneath that verdict, to version parsing and ordering, range bounds at the number limit, and the
 * JSON form of a status.
 */
#include "game/mods/compatibility.h"

#include <gtest/gtest.h>

#include "fixtures/french_locale.h"

#include <string>
#include <vector>

namespace tavrin {
namespace {

using nlohmann::ordered_json;

// nullopt leaves the "minecraft" member out, whereas an optional holding JSON null writes it as
// null. Both end up as ok, but they take different routes into mod_status.
FabricMod fabric(std::optional<ordered_json> minecraft) {
  FabricMod m{"m", std::nullopt, "1.0", ordered_json::object()};
  if (minecraft) m.depends["minecraft"] = *minecraft;
  return m;
}

struct Case {
  ordered_json value;  // the `minecraft` member; null JSON here means the member is null
  ModStatus want;
};

void check(const std::string& game, const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(mod_status(fabric(c.value), game), c.want) << game << " against " << c.value.dump();
}

const ModStatus kOk = ModStatus::ok();
ModStatus outdated(const char* built_for) { return ModStatus::outdated(built_for); }

// Built on the first call and kept until the program ends, so the returned reference stays valid
// and both locale tests read the same rows.
const std::vector<Case>& release_cases() {
  // Against 1.21.1, a lone value that is not a string restricts nothing. Terms in one string must
  // all hold; in an array one fitting string is enough and non-strings are skipped, so [5, null]
  // fails though 5 alone passes. An outdated answer names the first term without its operator:
  // ">=1.20 <1.21" gives "1.20", and ">= 1.21" gives "" because its first term is a bare operator.
  static const std::vector<Case> cases = {
      {nullptr, kOk},
      {5, kOk},
      {true, kOk},
      {ordered_json::object({{"a", 1}}), kOk},
      {"*", kOk},
      {"", kOk},
      {"   ", kOk},
      {"1.21.1", kOk},
      {"=1.21.1", kOk},
      {"1.21.1.0", kOk},
      {"1.21.1+build.7", kOk},
      {"1.21", outdated("1.21")},
      {">=1.21", kOk},
      {"<1.22", kOk},
      {"<=1.21.1", kOk},
      {"~1.21", kOk},
      {"~1", kOk},
      {"^1.20", kOk},
      {">=1.21.2", outdated("1.21.2")},
      {"~1.20.4", outdated("1.20.4")},
      {"^0.5", outdated("0.5")},
      {"1.21.x", kOk},
      {"1.x", kOk},
      {"x", kOk},
      {"=1.21.x", kOk},
      {"1.x.9", kOk},
      {"1.21.X", kOk},
      {"1.21.*", kOk},
      {"+1.21.x", kOk},
      {"1.20.x", outdated("1.20.x")},
      {">=1.21.x", outdated("1.21.x")},
      {">=1.20 <1.21", outdated("1.20")},
      {">= 1.21", outdated("")},
      {">=1.21.1-beta.1", kOk},
      {">=1.21-", kOk},
      {"1.21.1a", outdated("1.21.1a")},
      {"1.21.one", outdated("1.21.one")},
      {">1.21.0", kOk},
      {">1.21.1", outdated("1.21.1")},
      {"<1.21.1", outdated("1.21.1")},
      {"~1.19.2-", outdated("1.19.2")},
      {">=1.20.5\u00A0<1.22", kOk},  // a no-break space separates terms too
      {"1..21", outdated("1..21")},
      {ordered_json::array({">=1.20 <1.21", "1.21.1"}), kOk},
      {ordered_json::array({"1.19", "1.20"}), outdated("1.19")},
      {ordered_json::array({5, "1.20"}), outdated("1.20")},
      {ordered_json::array(), outdated("")},
      {ordered_json::array({5, nullptr}), outdated("")},
  };
  return cases;
}

TEST(ModCompatibility, ReleaseGameVersion) {
  check("1.21.1", release_cases());
  EXPECT_EQ(mod_status(fabric(std::nullopt), "1.21.1"), kOk) << "no minecraft member";
}

// Digits, white space and number reading do not follow the player's locale.
TEST(ModCompatibility, UnderTheFrenchLocale) {
  test::FrenchLocale fr;
  ASSERT_TRUE(fr.active());
  check("1.21.1", release_cases());
  check("1.21-pre1", {{">=1.20.6", kOk}, {">=1.21", outdated("1.21")}});
}

TEST(ModCompatibility, PreReleaseGameVersion) {
  // 1.21-pre1 sorts below 1.21, so it misses ">=1.21" yet still fits under the upper bound of
  // "~1.20". The wildcard "1.21.x" looks at the numbers alone and accepts it.
  check("1.21-pre1", {
                         {">=1.21", outdated("1.21")},
                         {">=1.21-", outdated("1.21")},
                         {"~1.20", kOk},
                         {">=1.20.6", kOk},
                         {">=1.21-pre1", kOk},
                         {">=1.21-pre2", outdated("1.21-pre2")},
                         {"1.21.x", kOk},
                     });
  // A game at the caret's bound with a pre-release lies below it.
  check("2.0-rc1", {{"^1.5", kOk}});
  // The caret holds the first number fixed even when it is 0: "^0.15" reaches up to 1.0, so 0.99
  // fits and 1.0.0 does not.
  check("1.0.0", {{"^0.15", outdated("0.15")}});
  check("0.99", {{"^0.15", kOk}});
}

TEST(ModCompatibility, SnapshotGameVersion) {
  // A snapshot name has no numbers to order, so apart from "*" a requirement fits only if its
  // trimmed text equals the name. An empty one is therefore outdated here, though it is ok for
  // 1.21.1.
  check("24w14a", {
                      {"*", kOk},
                      {"24w14a", kOk},
                      {"  24w14a\t", kOk},
                      {">=1.20", outdated("1.20")},
                      {"24w14b", outdated("24w14b")},
                      {"", outdated("")},
                  });
}

TEST(ModCompatibility, OtherLoadersNeverLoad) {
  for (const char* game : {"1.21.1", "24w14a"})
    EXPECT_EQ(mod_status(ModInfo(OtherLoader{"Forge"}), game), ModStatus::other_loader("Forge"));
}

TEST(ModCompatibility, VersionOrder) {
  struct OrderCase {
    const char* a;
    const char* b;
    int want;  // sign of a <=> b
  };
  // Missing parts count as zero and parts compare as numbers, so 1.2 is below 1.10. Pre-release
  // text compares character by character, which puts "b" after "ab", and anything after "+" is
  // ignored.
  const OrderCase cases[] = {
      {"1.20", "1.20.0", 0},           {"1.20.1", "1.20", 1}, {"1.2", "1.10", -1},
      {"1.21", "1.21-pre1", 1},        {"1.21-", "1.21", -1}, {"1.21-a", "1.21-ab", -1},
      {"1.21-b", "1.21-ab", 1},        {"1+x", "1+y", 0},     {"18446744073709551615", "1", 1},
      {"1.21-pre1", "1.21.0-pre1", 0},
  };
  for (const auto& c : cases) {
    auto a = parse_mod_version(c.a), b = parse_mod_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const auto order = compare_mod_versions(*a, *b);
    EXPECT_EQ(order < 0 ? -1 : (order > 0 ? 1 : 0), c.want) << c.a << " " << c.b;
  }
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit number holds, and must be
  // refused, not wrapped to 0. The last entry is a full-width digit: only ASCII digits count.
  for (const char* bad :
       {"", "1.", "1..2", ".1", "a", "1.x", "18446744073709551616", "-1", "+1", " 1", "１"})
    EXPECT_FALSE(parse_mod_version(bad)) << bad;
  auto pre = parse_mod_version("1.2-");
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->pre, "");
}

// The upper bound would be the largest number plus one, which does not fit. Wrapping to 0 would
// leave an empty range, so that side stays open, while "~1." still demands a first number of 1.
TEST(ModCompatibility, BoundsAtTheLargestNumberAreOpen) {
  EXPECT_TRUE(predicate_holds("^18446744073709551615", "18446744073709551615.3"));
  EXPECT_TRUE(predicate_holds("~1.18446744073709551615", "1.18446744073709551615.7"));
  EXPECT_FALSE(predicate_holds("~1.18446744073709551615", "2"));
}

TEST(ModCompatibility, StatusJson) {
  EXPECT_EQ(mod_status_json(kOk).dump(), R"({"kind":"ok"})");
  EXPECT_EQ(mod_status_json(outdated("1.20")).dump(), R"({"kind":"outdated","builtFor":"1.20"})");
  EXPECT_EQ(mod_status_json(ModStatus::other_loader("Quilt")).dump(),
            R"({"kind":"loader","loader":"Quilt"})");
  // The third field is left empty and does not appear in the output: each kind writes only the
  // members that belong to it.
  ModStatus update{ModStatus::Kind::Update, "1.20", {}, "2.0"};
  EXPECT_EQ(mod_status_json(update).dump(),
            R"({"kind":"update","builtFor":"1.20","version":"2.0"})");
}

}  // namespace
}  // namespace tavrin
