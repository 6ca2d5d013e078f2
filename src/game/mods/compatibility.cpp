/*
 * Decides whether a mod fits a game version and writes the verdict as JSON. mod_status passes
 * Fabric mods to fabric_status, which gathers the "minecraft" predicates and is satisfied by one
 * that holds. Within a predicate, predicate_holds needs all terms to pass term_holds. Both sides
 * of a comparison go through parse_mod_version and compare_mod_versions, except that wildcards are
 * matched piece by piece.
 */
#include "game/mods/compatibility.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "support/text.h"

namespace tavrin {
namespace {

// A non-empty run of ASCII digits that fits in 64 bits.
std::optional<std::uint64_t> digits_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // After the digit check only overflow can fail: 18446744073709551615 is accepted and the next
  // number is not.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces: "1..2" gives three, and an empty text gives one, which digits_u64 then
// refuses. The result therefore has at least one piece, which is why parsed components are never
// empty. The pieces are views into the caller's text.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto dot = s.find('.');
    pieces.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return pieces;
    s.remove_prefix(dot + 1);
  }
}

std::uint64_t component(const ModVersion& v, std::size_t i) {
  return i < v.components.size() ? v.components[i] : 0;
}

bool is_wildcard(std::string_view piece) { return piece == "x" || piece == "X" || piece == "*"; }

// The operator at the front of a term: ">=" or "<=", else one of "<=>^~", else none.
std::string_view term_operator(std::string_view term) {
  // The two-character operators go first; otherwise ">=1.20" would split into ">" and "=1.20",
  // which does not parse.
  if (term.size() >= 2 && (term.starts_with(">=") || term.starts_with("<=")))
    return term.substr(0, 2);
  if (!term.empty() && std::string_view("<=>^~").find(term.front()) != std::string_view::npos)
    return term.substr(0, 1);
  return {};
}

std::string_view strip_trailing_hyphens(std::string_view s) {
  while (!s.empty() && s.back() == '-') s.remove_suffix(1);
  return s;
}

// G below the version whose only components are `bound` and whose last component is one more
// than `last` (no pre-release). When `last` is already the largest number, G's components
// cannot reach the bound's last one: G is below it exactly when its leading ones are at most
// the bound's.
bool below_next(const ModVersion& g, std::vector<std::uint64_t> bound, std::uint64_t last) {
  if (last == std::numeric_limits<std::uint64_t>::max()) {
    for (std::size_t i = 0; i < bound.size(); ++i)
      if (component(g, i) != bound[i]) return component(g, i) < bound[i];
    return true;
  }
  // Cannot wrap, as the largest value returned above. For "~1.20.4" the bound {1} and last 20
  // become 1.21, so 1.20.6 is below it and 1.21.0 is not.
  bound.push_back(last + 1);
  return compare_mod_versions(g, ModVersion{std::move(bound), std::nullopt}) < 0;
}

bool term_holds(std::string_view term, const ModVersion& g) {
  if (term == "*") return true;
  const std::string_view op = term_operator(term);
  // A hyphen left at the end would parse as an empty pre-release and rank "1.21-" below 1.21.
  const std::string_view text = strip_trailing_hyphens(term.substr(op.size()));

  const auto pieces = split_dots(text);
  const auto wildcard = std::find_if(pieces.begin(), pieces.end(), is_wildcard);
  if (wildcard != pieces.end()) {
    if (!op.empty() && op != "=") return false;
    // Only pieces before the first wildcard are compared. "1.21.x" checks 1 and 21, so 1.21 and
    // 1.21.4 pass while 1.20.6 fails; the game version's pre-release plays no part.
    for (auto it = pieces.begin(); it != wildcard; ++it) {
      std::string_view p = *it;
      if (p.starts_with('+')) p.remove_prefix(1);
      const auto n = digits_u64(p);
      if (!n || *n != component(g, static_cast<std::size_t>(it - pieces.begin()))) return false;
    }
    return true;
  }

  const auto v = parse_mod_version(text);
  // An unreadable version, or an operator with nothing after it, makes the term fail and with it
  // the whole predicate.
  if (!v) return false;
  const auto order = compare_mod_versions(g, *v);
  if (op.empty() || op == "=") return order == 0;
  if (op == ">") return order > 0;
  if (op == ">=") return order >= 0;
  if (op == "<") return order < 0;
  if (op == "<=") return order <= 0;
  // Only "^" and "~" get this far, and the written version is the inclusive lower limit of both.
  if (order < 0) return false;
  const std::uint64_t first = v->components[0];
  // "^" and a single-number "~": below the next major version; "~" otherwise below the next
  // minor one.
  if (op == "^" || v->components.size() == 1) return below_next(g, {}, first);
  return below_next(g, {first}, v->components[1]);
}

// The version a mod was made for, from its first predicate.
std::string built_for(std::string_view predicate) {
  const auto terms = split_ws(predicate);
  // With no terms the predicate itself stands in, which keeps front() off an empty list. ">=1.20.5
  // <1.21" ends as "1.20.5".
  std::string_view s = terms.empty() ? predicate : terms.front();
  s.remove_prefix(term_operator(s).size());
  return std::string(strip_trailing_hyphens(s));
}

ModStatus fabric_status(const FabricMod& mod, std::string_view game_version) {
  if (!mod.depends.is_object() || !mod.depends.contains("minecraft")) return ModStatus::ok();
  const auto& value = mod.depends.at("minecraft");
  std::vector<std::string> predicates;
  if (value.is_string()) {
    predicates.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const auto& e : value)
      if (e.is_string()) predicates.push_back(e.get<std::string>());
    // Returning here also guarantees that predicates.front() below has an element.
    if (predicates.empty()) return ModStatus::outdated("");
  } else {
    return ModStatus::ok();
  }
  for (const auto& p : predicates)
    if (predicate_holds(p, game_version)) return ModStatus::ok();
  return ModStatus::outdated(built_for(predicates.front()));
}

}  // namespace

nlohmann::ordered_json mod_status_json(const ModStatus& status) {
  switch (status.kind) {
    case ModStatus::Kind::Ok:
      return {{"kind", "ok"}};
    case ModStatus::Kind::Outdated:
      return {{"kind", "outdated"}, {"builtFor", status.built_for}};
    case ModStatus::Kind::Loader:
      return {{"kind", "loader"}, {"loader", status.loader}};
    case ModStatus::Kind::Update:
      return {{"kind", "update"}, {"builtFor", status.built_for}, {"version", status.version}};
  }
  return {{"kind", "ok"}};
}

std::optional<ModVersion> parse_mod_version(std::string_view text) {
  // Build metadata is cut before the hyphen is looked for, so "1.20+build-3" gets no pre-release.
  text = text.substr(0, text.find('+'));
  ModVersion v;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  for (std::string_view piece : split_dots(text)) {
    const auto n = digits_u64(piece);
    if (!n) return std::nullopt;
    v.components.push_back(*n);
  }
  return v;
}

std::strong_ordering compare_mod_versions(const ModVersion& a, const ModVersion& b) {
  const std::size_t n = std::max(a.components.size(), b.components.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = component(a, i) <=> component(b, i); c != 0) return c;
  if (!a.pre && !b.pre) return std::strong_ordering::equal;
  if (!a.pre) return std::strong_ordering::greater;
  if (!b.pre) return std::strong_ordering::less;
  // Being a byte comparison, this puts "rc10" before "rc2".
  const int c = a.pre->compare(*b.pre);
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

bool predicate_holds(std::string_view predicate, std::string_view game_version) {
  const auto g = parse_mod_version(game_version);
  if (!g) {
    // A snapshot name: only "*" or the exact name.
    const std::string_view trimmed = trim_end_ws(trim_start_ws(predicate));
    return trimmed == "*" || trimmed == game_version;
  }
  // A predicate without terms skips the loop and admits the version.
  for (std::string_view term : split_ws(predicate))
    if (!term_holds(term, *g)) return false;
  return true;
}

ModStatus mod_status(const ModInfo& info, std::string_view game_version) {
  if (const auto* other = std::get_if<OtherLoader>(&info))
    return ModStatus::other_loader(other->name);
  // std::get throws on any other alternative, so a kind of mod added to ModInfo needs its own
  // branch before this line.
  return fabric_status(std::get<FabricMod>(info), game_version);
}

}  // namespace tavrin
