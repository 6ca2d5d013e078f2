/*
 * Walks bytes as UTF-8 for repair, validation and trimming. Each walk asks sequence_at for the
 * sequence at an index and moves on by the length it returns, or by the length of the bad part
 * when repairing. Trimming also decodes the character and tests it with is_space, so it stops at
 * the first character, or invalid byte, that is not white space.
 */
#include "support/utf8.h"

#include <cstdint>

namespace tavrin {
namespace {

// U+FFFD in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at s[i], or 0 with `bad` set to the number of bytes
// of its maximal ill-formed subpart.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  std::size_t need = 0;
  // The bounds for the second byte, narrowed after some lead bytes: E0 and F0 raise the lower one
  // to shut out overlong forms, ED lowers the upper one to shut out surrogates, F4 to stay within
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    need = 2;
  } else if (b == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else if (b == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 to FF can start nothing.
    bad = 1;
    return 0;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[j]);
    const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    if (c < l || c > h) break;
  }
  if (j - i == need + 1) return need + 1;
  // At least 1, so callers always advance. For E2 82 41 the loop stops at 41 and bad is 2: the 41
  // is read afresh.
  bad = j - i;
  return 0;
}

bool is_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Needs the length of a well-formed sequence, as sequence_at returns it. The mask drops the lead
// byte's length bits: for E3 80 80 it is 0x0F, leaving 3, and two shifts by six give U+3000.
std::uint32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (len == 1) return b;
  std::uint32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t len = sequence_at(bytes, i, bad);
    if (len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      i += bad;
    }
  }
  return out;
}

bool utf8_valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t len = sequence_at(bytes, i, bad);
    if (!len) return false;
    i += len;
  }
  return true;
}

std::string_view trim_start_ws(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bad = 0;
    const std::size_t len = sequence_at(s, i, bad);
    if (!len || !is_space(decode(s, i, len))) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_end_ws(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last sequence (at most four bytes).
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    std::size_t bad = 0;
    const std::size_t len = sequence_at(s, start, bad);
    // The sequence must fill the gap up to `end` exactly; stray continuation bytes after a
    // character make the lengths differ and end the trimming.
    if (len != end - start || !is_space(decode(s, start, len))) break;
    end = start;
  }
  return s.substr(0, end);
}

}  // namespace tavrin
