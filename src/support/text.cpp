/*
 * Checks, repairs, cuts and splits UTF-8 text by bytes, without locale functions. The lead byte
 * gives a sequence's length, then the following bytes are checked against it; the validating,
 * repairing and whitespace functions all build on these two steps. Malformed input is expected: it
 * is reported, replaced or treated as non-space, depending on the function. Functions returning
 * views point into the caller's text, which must outlive them.
 */
#include "support/text.h"

#include <cstdint>

namespace tavrin {
namespace {

// Bytes allowed right after a lead byte (the rest of a sequence is 80..BF).
bool second_ok(unsigned char lead, unsigned char b) {
  // The narrowed ranges exclude overlong forms after E0 and F0, surrogates after ED (ED A0 80
  // would be U+D800) and values above U+10FFFF after F4.
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return b >= 0x80 && b <= 0xBF;
  }
}

// Returns 0 for bytes that cannot start a sequence: continuation bytes, C0 and C1, which could
// only begin overlong forms, and F5 upwards.
std::size_t expected_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Number of bytes of the sequence at i that are valid so far (at least 1 consumed on error).
std::size_t valid_prefix(std::string_view s, std::size_t i, std::size_t need) {
  std::size_t k = 1;
  while (k < need && i + k < s.size()) {
    unsigned char b = s[i + k];
    bool ok = k == 1 ? second_ok(static_cast<unsigned char>(s[i]), b) : (b >= 0x80 && b <= 0xBF);
    if (!ok) break;
    ++k;
  }
  return k;
}

}  // namespace

// `i` must be below s.size(). A sequence cut off by the end of the text gives 0, like a malformed
// one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  std::size_t need = expected_length(static_cast<unsigned char>(s[i]));
  if (need == 0) return 0;
  return valid_prefix(s, i, need) == need ? need : 0;
}

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t n = limit;
  // Since the text is longer than `limit`, text[n] exists and is the first byte left out; while it
  // is a continuation byte, the cut would split a character. For "é" (C3 A9) and limit 1 the
  // result is empty. Three steps suffice for a four-byte sequence and bound the loop on malformed
  // text.
  for (int back = 0; n > 0 && back < 3 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80;
       ++back)
    --n;
  return text.substr(0, n);
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t need = expected_length(static_cast<unsigned char>(s[i]));
    if (need == 1) {
      out += s[i++];
      continue;
    }
    // A broken sequence is replaced as a whole, but the byte that broke it is read again: E2 82 41
    // becomes one U+FFFD followed by "A".
    std::size_t have = need == 0 ? 1 : valid_prefix(s, i, need);
    if (need != 0 && have == need) {
      out.append(s.substr(i, need));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += have;
  }
  return out;
}

namespace {

// Needs a valid sequence of `len` bytes. The mask keeps the lead's payload bits, 0x0F for three
// bytes, and each further byte adds six: E2 82 AC gives 0x2, 0x82, then 0x20AC.
std::uint32_t code_point(std::string_view s, std::size_t i, std::size_t len) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (len == 1) return lead;
  std::uint32_t c = lead & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

bool is_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_start_ws(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = utf8_sequence_length(s, i);
    if (len == 0 || !is_space(code_point(s, i, len))) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view until_ws(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = utf8_sequence_length(s, i);
    // Malformed bytes belong to the word, so a stray 0x85 byte does not end it although U+0085 is
    // a space.
    if (len == 0) {
      ++i;
      continue;
    }
    if (is_space(code_point(s, i, len))) break;
    i += len;
  }
  return s.substr(0, i);
}

std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> pieces;
  // Trimming first means each round starts on a non-space, so until_ws takes at least one byte and
  // the loop ends.
  for (s = trim_start_ws(s); !s.empty(); s = trim_start_ws(s)) {
    pieces.push_back(until_ws(s));
    s.remove_prefix(pieces.back().size());
  }
  return pieces;
}

std::string_view trim_end_ws(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // The last sequence starts at most three continuation bytes back.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    const std::size_t len = utf8_sequence_length(s, start);
    // The length check stops at malformed tails: for a space followed by a stray 80, `start` lands
    // on the space, whose length 1 differs from the 2 bytes covered.
    if (len != end - start || !is_space(code_point(s, start, len))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
  // An empty `what` would match at the same place forever.
  if (what.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
    out.append(text.substr(from, at - from));
    out.append(with);
    // The search resumes after the match, so inserted text is not searched: replacing "aa" with
    // "a" in "aaa" gives "aa".
    from = at + what.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace tavrin
