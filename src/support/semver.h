// Semantic versions (semver.org 2.0.0): parsing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
  std::string build;             // build metadata: kept, but ignored for precedence

  // Strict: "MAJOR.MINOR.PATCH[-PRE][+BUILD]", no leading zeros in numbers, no prefix.
  static std::optional<SemVer> parse(std::string_view text);
  std::string text() const;
};

// Precedence: a pre-release ranks below its release; build metadata does not count.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
inline bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }

}  // namespace tavrin
