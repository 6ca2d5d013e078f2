/*
 * Runs rule lists written as JSON through the real reader and then through rules_allow, comparing
 * the verdict with a table. Each row gives the rules, the feature names switched on and the
 * expected answer. The expected answers are those of Linux on x86_64.
 */
#include "game/install/rules.h"

#include <gtest/gtest.h>

#include "support/json_fields.h"

namespace tavrin {
namespace {

// A document that fails to read is recorded as a test failure and replaced by an empty list, so
// the loop goes on to the remaining rows.
std::vector<Rule> rules_from(std::string_view doc) {
  auto rules = json::read_document<std::vector<Rule>>(doc, read_rules);
  EXPECT_TRUE(rules.ok()) << doc << ": " << rules.error().text();
  return rules.ok() ? *rules : std::vector<Rule>{};
}

TEST(RulesAllow, LastMatchingRuleDecides) {
  struct Case {
    const char* rules;
    std::vector<std::string> features;
    bool allowed;
  };
  // An empty list allows, but a list in which no rule matches refuses. Otherwise order decides:
  // disallow followed by allow for linux ends allowed, and allow for linux followed by a bare
  // disallow ends refused. A rule that does not match leaves the earlier verdict standing, as with
  // the osx one. Names compare with case, and an os version pattern does not keep a rule from
  // matching.
  const Case cases[] = {
      {"[]", {}, true},
      {R"([{"action":"allow"}])", {}, true},
      {R"([{"action":"disallow"}])", {}, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", {}, true},
      {R"([{"action":"disallow"},{"action":"allow","os":{"name":"linux"}}])", {}, true},
      {R"([{"action":"allow","os":{"name":"linux"}},{"action":"disallow"}])", {}, false},
      {R"([{"action":"allow","os":{"name":"windows"}}])", {}, false},
      {R"([{"action":"allow","os":{"name":"Linux"}}])", {}, false},
      {R"([{"action":"allow","os":{"arch":"x86"}}])", {}, false},
      {R"([{"action":"allow","os":{"name":"linux","arch":"x86_64"}}])", {}, true},
      {R"([{"action":"allow","os":{"version":"^10\\."}}])", {}, true},
      {R"([{"action":"allow","os":{}}])", {}, true},
      // Features: true needs the name given, false needs it absent.
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", {}, false},
      {R"([{"action":"allow","features":{"a":false,"b":false}}])", {}, true},
      {R"([{"action":"allow","features":{"a":true,"b":false}}])", {"a"}, true},
      {R"([{"action":"allow","features":{"a":true,"b":false}}])", {"a", "b"}, false},
      {R"([{"action":"allow","features":{"b":false,"a":true}}])", {"b", "a"}, false},
      {R"([{"action":"allow","features":{"a":true}}])", {"A"}, false},
      // A repeated feature name keeps its later value.
      {R"([{"action":"allow","features":{"a":true,"a":false}}])", {}, true},
      {R"([{"action":"allow","features":{}}])", {"x"}, true},
      {R"([{"action":"disallow","features":{"a":true}},{"action":"allow"}])", {"a"}, true},
      {R"([{"action":"allow"},{"action":"disallow","features":{"a":true}}])", {"a"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules_allow(rules_from(c.rules), c.features), c.allowed)
        << c.rules << " with " << c.features.size() << " features";
  }
}

}  // namespace
}  // namespace tavrin
