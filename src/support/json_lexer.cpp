// The reader's token level: white space, literals, numbers and strings, each placed for its
// message.
#include <charconv>
#include <cmath>
#include <cstdint>

#include "support/json_reader.h"
#include "support/text.h"

namespace tavrin::json {

namespace {

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a decimal that does not fit a double is too large (rather than too small): the
// position of its first significant digit, counted from the point, plus its exponent.
bool overflows(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  const auto e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  std::int64_t order = 0;
  const auto point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const auto first = whole.find_first_not_of('0');
  if (first != std::string_view::npos) {
    // Counts the digits before the point from the first nonzero one, so 123.4 gives 3 and leading
    // zeros add nothing.
    order = static_cast<std::int64_t>(whole.size() - first);
  } else if (point != std::string_view::npos) {
    const std::string_view fraction = mantissa.substr(point + 1);
    const auto nonzero = fraction.find_first_not_of('0');
    if (nonzero == std::string_view::npos) return false;  // zero itself
    // Zeros right after the point count downwards: 0.001 gives -2 and 0.5 gives 0.
    order = -static_cast<std::int64_t>(nonzero);
  } else {
    return false;
  }
  if (e == std::string_view::npos) return order > 0;
  std::string_view exp = text.substr(e + 1);
  bool negative = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    negative = exp[0] == '-';
    exp.remove_prefix(1);
  }
  // Saturates: anything past a million digits is far out of range either way.
  std::int64_t magnitude = 0;
  for (char c : exp) {
    magnitude = std::min<std::int64_t>(magnitude * 10 + (c - '0'), 1'000'000'000);
  }
  // 1e400 gives 1 + 400, above zero and so too large; 1e-400 gives 1 - 400 and is too small. The
  // answer means something just for text that from_chars has already refused, since a plain 5
  // gives 1 as well.
  return order + (negative ? -magnitude : magnitude) > 0;
}

// Picks the sequence length by range, then puts six bits in each continuation byte: 0x20AC becomes
// E2 82 AC. Surrogates are not checked here; raw_string refuses or joins them before it calls.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Moves pos_ past white space but leaves the byte it returns unread, so a caller can still place
// an error on it. Nothing is returned at the end of the text.
std::optional<unsigned char> Reader::peek_ws() {
  while (pos_ < s_.size() && is_ws(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  if (pos_ >= s_.size()) return std::nullopt;
  return static_cast<unsigned char>(s_[pos_]);
}

// next_key stops after the key and sets the flag; the colon is read here, at the first peek for
// the value. A missing colon is therefore reported when the value is asked for, not with the key.
Status Reader::pending_colon() {
  if (!colon_pending_) return {};
  colon_pending_ = false;
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing an object"));
  if (*c != ':') return fail(peek_error("expected `:`"));
  eat();
  return {};
}

// Judges by the first byte and leaves it unread, so "nope" counts as Null until ident checks the
// remaining letters. Calling it twice in a row is harmless, as the colon flag is cleared the first
// time.
R<Reader::Token> Reader::peek() {
  TAVRIN_TRY(pending_colon());
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a value"));
  switch (*c) {
    case 'n':
      return Token::Null;
    case 't':
      return Token::True;
    case 'f':
      return Token::False;
    case '"':
      return Token::String;
    case '[':
      return Token::Array;
    case '{':
      return Token::Object;
    default:
      if (*c == '-' || (*c >= '0' && *c <= '9')) return Token::Number;
      return fail(peek_error("expected value"));
  }
}

// Expects the first letter to be eaten already. For "nulx" the mismatch is at index 3 and is
// reported as column 4. What follows the word is left for the next read to judge.
Status Reader::ident(std::string_view rest) {
  for (char ch : rest) {
    if (pos_ >= s_.size()) return fail(error_at(pos_, "EOF while parsing a value"));
    if (s_[pos_] != ch) return fail(error_at(pos_ + 1, "expected ident"));
    ++pos_;
  }
  return {};
}

// pos_ must be on a minus or a digit, as peek guarantees for Token::Number; the first access has
// no bounds check of its own. The grammar is checked by hand first, and the conversion then works
// on text known to be well formed.
R<Reader::Number> Reader::number() {
  std::size_t start = pos_;
  bool negative = false;
  if (s_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  auto digit_at = [&](std::size_t k) { return k < s_.size() && s_[k] >= '0' && s_[k] <= '9'; };
  if (!digit_at(pos_)) {
    if (pos_ >= s_.size()) return fail(error_at(pos_, "EOF while parsing a value"));
    return fail(error_at(pos_ + 1, "invalid number"));
  }
  bool is_float = false;
  // A zero must stand alone before the point or exponent: "01" fails at column 2, while "0.1" and
  // "0e1" go on.
  if (s_[pos_] == '0') {
    ++pos_;
    if (digit_at(pos_)) return fail(error_at(pos_ + 1, "invalid number"));
  } else {
    while (digit_at(pos_)) ++pos_;
  }
  if (pos_ < s_.size() && s_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (!digit_at(pos_)) {
      if (pos_ >= s_.size()) return fail(error_at(pos_, "EOF while parsing a value"));
      return fail(error_at(pos_ + 1, "invalid number"));
    }
    while (digit_at(pos_)) ++pos_;
  }
  if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    if (!digit_at(pos_)) {
      if (pos_ >= s_.size()) return fail(error_at(pos_, "EOF while parsing a value"));
      return fail(error_at(pos_ + 1, "invalid number"));
    }
    while (digit_at(pos_)) ++pos_;
  }
  std::string text(s_.substr(start, pos_ - start));
  // Non-negative integers become U64, negative ones I64, and the rest stays F64. An integer too
  // big for its kind also falls through to the double: 18446744073709551616 is read as floating
  // point.
  Number n{Number::F64};
  if (!is_float) {
    std::uint64_t mag = 0;
    const char* b = text.data() + (negative ? 1 : 0);
    auto res = std::from_chars(b, text.data() + text.size(), mag);
    if (res.ec == std::errc()) {
      if (!negative) {
        n.kind = Number::U64;
        n.u = mag;
        return n;
      }
      // The bound is 2^63, so -9223372036854775808 still fits; the unsigned subtraction avoids
      // negating a value that int64 cannot hold. "-0" is left out because an integer would lose
      // its sign, and it becomes -0.0 below.
      if (mag != 0 && mag <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        n.kind = Number::I64;
        n.i = static_cast<std::int64_t>(0 - mag);
        return n;
      }
    }
  }
  // Locale-free: under a French locale strtod would stop at the '.'.
  const auto res = std::from_chars(text.data(), text.data() + text.size(), n.d);
  // from_chars gives the same error for too large and too small and leaves n.d unset by the text,
  // so the two are told apart here: 1e400 fails, 1e-400 becomes zero with its sign kept.
  if (res.ec == std::errc::result_out_of_range) {
    if (overflows(text)) return fail(error_at(pos_, "number out of range"));
    n.d = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || res.ptr != text.data() + text.size() || std::isinf(n.d)) {
    return fail(error_at(pos_, "number out of range"));
  }
  return n;
}

// Starts just after the opening quote and consumes the closing one. Escapes are decoded into UTF-8
// as they are met, so the result can be shorter than the source.
R<std::string> Reader::raw_string() {
  std::string out;
  for (;;) {
    if (pos_ >= s_.size()) return fail(error_at(pos_, "EOF while parsing a string"));
    unsigned char c = s_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c == '\\') {
      ++pos_;
      if (pos_ >= s_.size()) return fail(error_at(pos_, "EOF while parsing a string"));
      char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          // Reads four digits of either case. pos_ has already moved past a bad digit when the
          // error is made, so pos_ itself is that digit's column.
          auto hex4 = [&](std::uint32_t& v) -> Status {
            v = 0;
            for (int k = 0; k < 4; ++k) {
              if (pos_ >= s_.size()) return fail(error_at(pos_, "EOF while parsing a string"));
              char h = s_[pos_++];
              int d = (h >= '0' && h <= '9')   ? h - '0'
                      : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                      : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                               : -1;
              if (d < 0) return fail(error_at(pos_, "invalid escape"));
              v = v * 16 + d;
            }
            return {};
          };
          std::uint32_t cp;
          TAVRIN_TRY(hex4(cp));
          if (cp >= 0xDC00 && cp <= 0xDFFF)
            return fail(error_at(pos_, "lone leading surrogate in hex escape"));
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
              return fail(error_at(pos_, "unexpected end of hex escape"));
            pos_ += 2;
            std::uint32_t lo;
            TAVRIN_TRY(hex4(lo));
            if (lo < 0xDC00 || lo > 0xDFFF)
              return fail(error_at(pos_, "lone leading surrogate in hex escape"));
            // Each half carries ten bits above an offset of 0x10000: D83D and DE00 give 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return fail(error_at(pos_, "invalid escape"));
      }
      continue;
    }
    if (c < 0x20) {
      return fail(
          error_at(pos_ + 1, "control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // A length of 0 is taken as malformed UTF-8. Otherwise the whole sequence is copied at once,
    // so its later bytes are not examined as characters of their own.
    std::size_t n = utf8_sequence_length(s_, pos_);
    if (n == 0) return fail(error_at(pos_ + 1, "invalid unicode code point"));
    out.append(s_.substr(pos_, n));
    pos_ += n;
  }
}

}  // namespace tavrin::json
