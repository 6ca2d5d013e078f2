/*
 * Turns the host text of a URL into its serialised form, or reports why it cannot. host_parse
 * chooses the route: bracketed text goes to ipv6_parse, an opaque host is checked and encoded
 * character by character, and anything else is percent-decoded, lower-cased and checked as a
 * domain. A domain whose last label looks numeric must then pass ipv4_parse and comes back as a
 * dotted address. The helpers answer bad syntax with an empty optional, which host_parse turns
 * into UrlError::invalid.
 */
#include "support/web_url_host.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/url_codec.h"

namespace tavrin::web_url {
namespace {

using url_codec::append_encoded;
using url_codec::EncodeSet;
using url_codec::hex_value;

bool is_hex(int c) { return hex_value(c) >= 0; }

// '%' is missing from this set on purpose of use: an opaque host may carry escapes, while
// forbidden_domain adds '%' for text that has already been decoded.
bool forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain(unsigned char c) {
  return forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Gives at least one part even for empty text, so callers may use back() unchecked. "a." gives "a"
// and an empty part. The parts are views into s and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// An IPv4 number; values beyond 2^32 saturate there, which every caller refuses anyway.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  // An empty part is refused here, which makes "1..2" fail. A bare "0x" gets past this test and
  // yields 0, because the digit loop then has nothing to read.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: "0x10" is 16 and "010" is 8, while "08" fails because 8 is no
  // octal digit. A lone "0" is too short for either prefix and stays decimal.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + d;
    // Capping after each digit keeps the next multiplication far below 64 bits, however many
    // digits follow.
    if (value > (std::uint64_t{1} << 32)) value = std::uint64_t{1} << 32;
  }
  return value;
}

bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  // One trailing dot is ignored, so "1.2.3.4." still counts as an address. The empty string has a
  // single empty part and is no number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool digits = !last.empty();
  for (char c : last) digits = digits && is_digit(c);
  // All digits are enough even when ipv4_number refuses them: "1.09" is sent to ipv4_parse and
  // fails there instead of passing as a domain.
  return digits || ipv4_number(last).has_value();
}

std::optional<std::string> ipv4_parse(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the earlier ones leave. With four parts it must be below
  // 256, with two below 2^24, so "1.256" becomes 1.0.1.0. With one part the limit is 2^32, which
  // also refuses a saturated value.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((ipv4 >> shift) & 0xFF);
  }
  return out;
}

// piece is the index of the next 16-bit group to fill. compress is the index just after the "::",
// or -1 while none has been seen.
std::optional<std::string> ipv6_parse(std::string_view s) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : kEof;
  };
  // A leading colon is valid only as part of "::". The compression takes up one zero piece itself,
  // hence the increment.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    int value = 0;
    int length = 0;
    // At most four digits are taken; a fifth one is neither '.' nor ':' and fails in the last
    // branch below.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    // The digits just read were the start of an embedded IPv4 address, so p steps back and they
    // are read again as decimal. The address needs two pieces, so piece may be 6 at most.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const int n = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = n;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + n;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 192 and 168 give 192 * 256 + 168 = 0xC0A8. piece
        // moves on after the second and the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:", is refused. In "1::" the second colon is still
      // ahead and the next round takes it as the compression.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces written after "::" to the end, last one first. For "1::2" the 2 sits at
    // index 2 with compress 2 and piece 3, so one swap puts it at index 7 and leaves zeros
    // between.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the earlier of two equally long runs, and starting from length 1
    // leaves a single zero piece written out.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // After an earlier piece its ':' is already in out, so one more completes the "::"; at the
      // start both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    std::uint16_t v = address[i];
    // The body runs once even for zero, which gives "0" rather than no digit.
    do {
      hex.insert(hex.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += hex;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

}  // namespace

Result<std::string, UrlError> host_parse(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail(UrlError::invalid);
    auto v6 = ipv6_parse(input.substr(1, input.size() - 2));
    if (!v6) return fail(UrlError::invalid);
    return *v6;
  }
  if (opaque) {
    // An empty opaque host passes through as empty text, unlike an empty domain, which fails.
    std::string out;
    for (char c : input) {
      if (forbidden_host(static_cast<unsigned char>(c))) return fail(UrlError::invalid);
      append_encoded(out, static_cast<unsigned char>(c), EncodeSet::c0_control);
    }
    return out;
  }
  // Decoding comes before the checks, so an escaped delimiter such as "%2F" is judged as the '/'
  // it stands for.
  std::string domain = url_codec::percent_decode_lenient(input);
  // Domain to ASCII: for ASCII labels none of which starts with "xn--" it is lower-casing;
  // anything else needs the UTS #46 tables, which this parser leaves out.
  for (char& c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return fail(UrlError::unsupported);
    c = ascii_lower(c);
  }
  // The text is lower case by now, so "XN--" is caught as well.
  for (auto label : split_dots(domain)) {
    if (label.size() >= 4 && label.substr(0, 4) == "xn--") return fail(UrlError::unsupported);
  }
  if (domain.empty()) return fail(UrlError::invalid);
  for (char c : domain) {
    if (forbidden_domain(static_cast<unsigned char>(c))) return fail(UrlError::invalid);
  }
  if (ends_in_number(domain)) {
    auto v4 = ipv4_parse(domain);
    if (!v4) return fail(UrlError::invalid);
    return *v4;
  }
  return domain;
}

}  // namespace tavrin::web_url
