// Rule lists that select libraries and conditional launch arguments.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/json_reader.h"

namespace tavrin {

enum class RuleAction { Allow, Disallow };

struct OsRule {
  std::optional<std::string> name;
  std::optional<std::string> arch;
  bool operator==(const OsRule&) const = default;
};

struct Rule {
  RuleAction action = RuleAction::Allow;
  std::optional<OsRule> os;
  std::map<std::string, bool> features;  // a repeated name keeps its later value
  bool operator==(const Rule&) const = default;
};

json::Status read_rule(json::Reader& r, Rule& out);
// A list of rules; null is refused.
json::Status read_rules(json::Reader& r, std::vector<Rule>& out);

// True when the library or argument guarded by `rules` applies on this host (linux on x86_64)
// with the given features switched on. The last matching rule decides; none matching refuses;
// an empty list allows.
bool rules_allow(std::span<const Rule> rules, std::span<const std::string> features);

}  // namespace tavrin
