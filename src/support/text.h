// Small text helpers shared by every module.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Bytes read as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Length of the valid UTF-8 sequence at s[i], or 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);
// The bytes are strict UTF-8 throughout.
bool valid_utf8(std::string_view bytes);
// The longest start of `text` (valid UTF-8) of at most `limit` bytes that ends between two
// characters.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

// ASCII-only character tests and case mapping: the process locale (French for most players)
// must never change how outside text is read.
constexpr bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_alnum(unsigned char c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Equal when compared with ASCII letters folded to lower case.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// White space by the Unicode White_Space property; invalid bytes count as non-space.
std::string_view trim_start_ws(std::string_view s);
std::string_view trim_end_ws(std::string_view s);
inline bool is_blank(std::string_view s) { return trim_start_ws(s).empty(); }
// The text before the first white space (all of it when there is none).
std::string_view until_ws(std::string_view s);
// The pieces between runs of white space; no empty piece.
std::vector<std::string_view> split_ws(std::string_view s);

// Every occurrence of `what` (not empty) replaced by `with`, left to right, in one pass: the
// replacement text is never searched again.
std::string replace_all(std::string_view text, std::string_view what, std::string_view with);

}  // namespace tavrin
