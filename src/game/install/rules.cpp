/*
 * Reads rule lists from JSON and decides whether they let a library or argument through on one
 * fixed host. A rule matches when both its os part and its feature part hold, and its action
 * counts only then.
 */
#include "game/install/rules.h"

#include <algorithm>

#include "support/json_fields.h"

namespace tavrin {

namespace {

using json::Presence;
using json::Reader;
using json::Status;

constexpr std::string_view kOsName = "linux";
constexpr std::string_view kOsArch = "x86_64";

// The reader reports the position in the name list, so "allow" must stay first for the test
// against 0.
Status read_action(Reader& r, RuleAction& out) {
  auto v = r.variant({"allow", "disallow"}, "enum RuleAction");
  if (!v) return fail(std::move(v).error());
  out = *v == 0 ? RuleAction::Allow : RuleAction::Disallow;
  return {};
}

Status read_os_rule(Reader& r, OsRule& out) {
  static const std::vector<json::Field<OsRule>> fields = {
      json::member("name", Presence::Optional, &OsRule::name),
      json::member("arch", Presence::Optional, &OsRule::arch),
  };
  return json::read_record(r, "OsRule", fields, out);
}

Status read_features(Reader& r, std::map<std::string, bool>& out) {
  return json::read_map(r, out, json::read_bool);
}

// A missing os, name or arch sets no condition; the names are compared exactly.
bool os_holds(const std::optional<OsRule>& os) {
  if (!os) return true;
  if (os->name && *os->name != kOsName) return false;
  if (os->arch && *os->arch != kOsArch) return false;
  return true;
}

// A feature wanted as false holds when it is not given. Given features that the rule does not
// mention have no effect.
bool features_hold(const std::map<std::string, bool>& wanted, std::span<const std::string> given) {
  for (const auto& [name, on] : wanted) {
    const bool present = std::find(given.begin(), given.end(), name) != given.end();
    if (present != on) return false;
  }
  return true;
}

}  // namespace

Status read_rule(Reader& r, Rule& out) {
  static const std::vector<json::Field<Rule>> fields = {
      json::field("action", Presence::Required, &Rule::action, read_action),
      json::field("os", Presence::Optional, &Rule::os, json::read_opt<OsRule, read_os_rule>),
      json::field("features", Presence::Defaulted, &Rule::features, read_features),
  };
  return json::read_record(r, "Rule", fields, out);
}

Status read_rules(Reader& r, std::vector<Rule>& out) { return json::read_list(r, out, read_rule); }

bool rules_allow(std::span<const Rule> rules, std::span<const std::string> features) {
  if (rules.empty()) return true;
  // Walking backwards lets the first match decide. For an allow without conditions followed by a
  // disallow for "osx", the disallow does not match on linux, so the allow decides.
  for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
    if (os_holds(it->os) && features_hold(it->features, features))
      return it->action == RuleAction::Allow;
  }
  return false;
}

}  // namespace tavrin
