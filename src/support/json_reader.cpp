#include "support/json_reader.h"

#include "support/json_fields.h"
#include "support/text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tavrin::json {

std::string ReadError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Rust-style debug quoting of a text, as used in "string \"...\"".
std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Shortest round-trip decimal without exponent, with ".0" when integral.
std::string float_text(double d) {
  // Shortest digits first, then laid out without an exponent.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  auto e = sci.find('e');
  int exp = 0;
  const char* exp_text = sci.c_str() + e + 1;
  if (*exp_text == '+') ++exp_text;
  std::from_chars(exp_text, sci.c_str() + sci.size(), exp);
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  std::string out;
  int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
          digits.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
}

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
    order = static_cast<std::int64_t>(whole.size() - first);
  } else if (point != std::string_view::npos) {
    const std::string_view fraction = mantissa.substr(point + 1);
    const auto nonzero = fraction.find_first_not_of('0');
    if (nonzero == std::string_view::npos) return false;  // zero itself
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
  return order + (negative ? -magnitude : magnitude) > 0;
}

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

ReadError Reader::error_at(std::size_t index, std::string message) const {
  index = std::min(index, s_.size());
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < index; ++k) {
    if (s_[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  }
  return ReadError{std::move(message), line, index - start_of_line};
}

ReadError Reader::error(std::string message) const { return error_at(pos_, std::move(message)); }

ReadError Reader::peek_error(std::string message) const {
  return error_at(std::min(pos_ + 1, s_.size()), std::move(message));
}

std::optional<unsigned char> Reader::peek_ws() {
  while (pos_ < s_.size() && is_ws(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  if (pos_ >= s_.size()) return std::nullopt;
  return static_cast<unsigned char>(s_[pos_]);
}

Status Reader::pending_colon() {
  if (!colon_pending_) return {};
  colon_pending_ = false;
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing an object"));
  if (*c != ':') return fail(peek_error("expected `:`"));
  eat();
  return {};
}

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

Status Reader::ident(std::string_view rest) {
  for (char ch : rest) {
    if (pos_ >= s_.size()) return fail(error_at(pos_, "EOF while parsing a value"));
    if (s_[pos_] != ch) return fail(error_at(pos_ + 1, "expected ident"));
    ++pos_;
  }
  return {};
}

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
      if (mag != 0 && mag <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        n.kind = Number::I64;
        n.i = static_cast<std::int64_t>(0 - mag);
        return n;
      }
    }
  }
  // Locale-free: under a French locale strtod would stop at the '.'.
  const auto res = std::from_chars(text.data(), text.data() + text.size(), n.d);
  if (res.ec == std::errc::result_out_of_range) {
    if (overflows(text)) return fail(error_at(pos_, "number out of range"));
    n.d = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || res.ptr != text.data() + text.size() || std::isinf(n.d)) {
    return fail(error_at(pos_, "number out of range"));
  }
  return n;
}

std::string Reader::unexpected_number(const Number& n) {
  switch (n.kind) {
    case Number::U64:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::I64:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::F64:
      return "floating point `" + float_text(n.d) + "`";
  }
  return {};
}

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
    std::size_t n = utf8_sequence_length(s_, pos_);
    if (n == 0) return fail(error_at(pos_ + 1, "invalid unicode code point"));
    out.append(s_.substr(pos_, n));
    pos_ += n;
  }
}

ReadError Reader::invalid_type(std::string_view expected) {
  auto tok = peek();
  if (!tok) return std::move(tok).error();
  std::string what;
  switch (*tok) {
    case Token::Null:
      eat();
      if (auto st = ident("ull"); !st) return st.error();
      what = "null";
      break;
    case Token::True:
      eat();
      if (auto st = ident("rue"); !st) return st.error();
      what = "boolean `true`";
      break;
    case Token::False:
      eat();
      if (auto st = ident("alse"); !st) return st.error();
      what = "boolean `false`";
      break;
    case Token::Number: {
      auto n = number();
      if (!n) return std::move(n).error();
      what = unexpected_number(*n);
      break;
    }
    case Token::String: {
      eat();
      auto str = raw_string();
      if (!str) return std::move(str).error();
      what = "string " + debug_quote(*str);
      break;
    }
    case Token::Array:
      what = "sequence";
      break;
    case Token::Object:
      what = "map";
      break;
  }
  return error("invalid type: " + what + ", expected " + std::string(expected));
}

ReadError Reader::invalid_value_text(std::string_view unexpected, std::string_view expected) const {
  return error("invalid value: " + std::string(unexpected) + ", expected " + std::string(expected));
}

R<std::string> Reader::string(std::string_view expected) {
  auto tok = peek();
  if (!tok) return fail(std::move(tok).error());
  if (*tok != Token::String) return fail(invalid_type(expected));
  eat();
  return raw_string();
}

R<bool> Reader::boolean(std::string_view expected) {
  auto tok = peek();
  if (!tok) return fail(std::move(tok).error());
  if (*tok == Token::True) {
    eat();
    TAVRIN_TRY(ident("rue"));
    return true;
  }
  if (*tok == Token::False) {
    eat();
    TAVRIN_TRY(ident("alse"));
    return false;
  }
  return fail(invalid_type(expected));
}

R<bool> Reader::null() {
  auto tok = peek();
  if (!tok) return fail(std::move(tok).error());
  if (*tok != Token::Null) return false;
  eat();
  TAVRIN_TRY(ident("ull"));
  return true;
}

R<Reader::Number> Reader::number_value(std::string_view expected) {
  auto tok = peek();
  if (!tok) return fail(std::move(tok).error());
  if (*tok != Token::Number) return fail(invalid_type(expected));
  return number();
}

R<std::uint64_t> Reader::u64() {
  auto n = number_value("u64");
  if (!n) return fail(std::move(n).error());
  if (n->kind == Number::U64) return n->u;
  if (n->kind == Number::I64) return fail(invalid_value_text(unexpected_number(*n), "u64"));
  return fail(error("invalid type: " + unexpected_number(*n) + ", expected u64"));
}

R<std::uint32_t> Reader::u32() {
  auto n = number_value("u32");
  if (!n) return fail(std::move(n).error());
  if (n->kind == Number::U64 && n->u <= UINT32_MAX) return static_cast<std::uint32_t>(n->u);
  if (n->kind != Number::F64) return fail(invalid_value_text(unexpected_number(*n), "u32"));
  return fail(error("invalid type: " + unexpected_number(*n) + ", expected u32"));
}

R<std::int64_t> Reader::i64() {
  auto n = number_value("i64");
  if (!n) return fail(std::move(n).error());
  if (n->kind == Number::I64) return n->i;
  if (n->kind == Number::U64) {
    if (n->u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(n->u);
    return fail(invalid_value_text(unexpected_number(*n), "i64"));
  }
  return fail(error("invalid type: " + unexpected_number(*n) + ", expected i64"));
}

R<double> Reader::f64() {
  auto n = number_value("f64");
  if (!n) return fail(std::move(n).error());
  switch (n->kind) {
    case Number::U64:
      return static_cast<double>(n->u);
    case Number::I64:
      return static_cast<double>(n->i);
    case Number::F64:
      return n->d;
  }
  return 0.0;
}

Status Reader::enter() {
  if (--remaining_depth_ == 0) return fail(error_at(pos_ + 1, "recursion limit exceeded"));
  return {};
}

Status Reader::begin(Token container, std::string_view expected) {
  auto tok = peek();
  if (!tok) return fail(std::move(tok).error());
  if (*tok != container) return fail(invalid_type(expected));
  TAVRIN_TRY(enter());
  eat();
  first_.push_back(true);
  return {};
}

Status Reader::begin_array(std::string_view expected) { return begin(Token::Array, expected); }

R<bool> Reader::next_element() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a list"));
  if (*c == ']') return false;
  if (first_.back()) {
    first_.back() = false;
    return true;
  }
  if (*c != ',') return fail(peek_error("expected `,` or `]`"));
  eat();
  auto d = peek_ws();
  if (!d) return fail(peek_error("EOF while parsing a value"));
  if (*d == ']') return fail(peek_error("trailing comma"));
  return true;
}

Status Reader::end_array() {
  ++remaining_depth_;
  first_.pop_back();
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing a list"));
  if (*c == ']') {
    eat();
    return {};
  }
  if (*c == ',') {
    eat();
    auto d = peek_ws();
    if (d && *d == ']') return fail(peek_error("trailing comma"));
  }
  return fail(peek_error("trailing characters"));
}

Status Reader::begin_object(std::string_view expected) { return begin(Token::Object, expected); }

R<std::optional<std::string>> Reader::next_key() {
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing an object"));
  if (*c == '}') return std::optional<std::string>{};
  if (!first_.back()) {
    if (*c != ',') return fail(peek_error("expected `,` or `}`"));
    eat();
    c = peek_ws();
    if (!c) return fail(peek_error("EOF while parsing a value"));
    if (*c == '}') return fail(peek_error("trailing comma"));
  }
  first_.back() = false;
  if (*c != '"') return fail(peek_error("key must be a string"));
  eat();
  auto key = raw_string();
  if (!key) return fail(std::move(key).error());
  colon_pending_ = true;
  return std::optional<std::string>(std::move(*key));
}

Status Reader::end_object() {
  ++remaining_depth_;
  first_.pop_back();
  auto c = peek_ws();
  if (!c) return fail(peek_error("EOF while parsing an object"));
  if (*c == '}') {
    eat();
    return {};
  }
  if (*c == ',') return fail(peek_error("trailing comma"));
  return fail(peek_error("trailing characters"));
}

Status Reader::skip() {
  // Iterative, so that deep nesting in skipped values cannot exhaust the stack.
  std::vector<char> stack;
  std::vector<bool> first_saved;
  for (;;) {
    auto tok = peek();
    if (!tok) return fail(std::move(tok).error());
    switch (*tok) {
      case Token::Null:
        eat();
        TAVRIN_TRY(ident("ull"));
        break;
      case Token::True:
        eat();
        TAVRIN_TRY(ident("rue"));
        break;
      case Token::False:
        eat();
        TAVRIN_TRY(ident("alse"));
        break;
      case Token::Number: {
        auto n = number();
        if (!n) return fail(std::move(n).error());
        break;
      }
      case Token::String: {
        eat();
        auto str = raw_string();
        if (!str) return fail(std::move(str).error());
        break;
      }
      case Token::Array:
      case Token::Object:
        stack.push_back(*tok == Token::Array ? '[' : '{');
        eat();
        first_.push_back(true);
        break;
    }
    // Close finished containers and position on the next value to read.
    for (;;) {
      if (stack.empty()) return {};
      if (stack.back() == '[') {
        auto more = next_element();
        if (!more) return fail(std::move(more).error());
        if (*more) break;
        eat();
      } else {
        auto key = next_key();
        if (!key) return fail(std::move(key).error());
        if (*key) break;
        eat();
      }
      first_.pop_back();
      stack.pop_back();
    }
  }
}

R<nlohmann::ordered_json> Reader::value() {
  auto tok = peek();
  if (!tok) return fail(std::move(tok).error());
  switch (*tok) {
    case Token::Null:
      eat();
      TAVRIN_TRY(ident("ull"));
      return nlohmann::ordered_json(nullptr);
    case Token::True:
      eat();
      TAVRIN_TRY(ident("rue"));
      return nlohmann::ordered_json(true);
    case Token::False:
      eat();
      TAVRIN_TRY(ident("alse"));
      return nlohmann::ordered_json(false);
    case Token::Number: {
      auto n = number();
      if (!n) return fail(std::move(n).error());
      if (n->kind == Number::U64) return nlohmann::ordered_json(n->u);
      if (n->kind == Number::I64) return nlohmann::ordered_json(n->i);
      return nlohmann::ordered_json(n->d);
    }
    case Token::String: {
      eat();
      auto str = raw_string();
      if (!str) return fail(std::move(str).error());
      return nlohmann::ordered_json(std::move(*str));
    }
    case Token::Array: {
      TAVRIN_TRY(begin_array());
      auto arr = nlohmann::ordered_json::array();
      for (;;) {
        auto more = next_element();
        if (!more) return fail(std::move(more).error());
        if (!*more) break;
        auto v = value();
        if (!v) return fail(std::move(v).error());
        arr.push_back(std::move(*v));
      }
      TAVRIN_TRY(end_array());
      return arr;
    }
    case Token::Object: {
      TAVRIN_TRY(begin_object());
      auto obj = nlohmann::ordered_json::object();
      for (;;) {
        auto key = next_key();
        if (!key) return fail(std::move(key).error());
        if (!*key) break;
        auto v = value();
        if (!v) return fail(std::move(v).error());
        // A generic map keeps the later value of a repeated key.
        obj[**key] = std::move(*v);
      }
      TAVRIN_TRY(end_object());
      return obj;
    }
  }
  return nlohmann::ordered_json();
}

R<std::string_view> Reader::raw_value() {
  auto tok = peek();
  if (!tok) return fail(std::move(tok).error());
  const std::size_t start = pos_;
  auto v = value();
  if (!v) return fail(std::move(v).error());
  return s_.substr(start, pos_ - start);
}

R<std::size_t> Reader::variant(std::initializer_list<std::string_view> variants,
                               std::string_view expected) {
  auto tok = peek();
  if (!tok) return fail(std::move(tok).error());
  if (*tok != Token::String) return fail(invalid_type(expected));
  auto s = string();
  if (!s) return fail(std::move(s).error());
  std::size_t i = 0;
  for (auto v : variants) {
    if (*s == v) return i;
    ++i;
  }
  std::string names;
  if (variants.size() == 0) {
    names = "there are no variants";
  } else if (variants.size() == 1) {
    names = "`" + std::string(*variants.begin()) + "`";
  } else if (variants.size() == 2) {
    names = "`" + std::string(*variants.begin()) + "` or `" + std::string(*(variants.begin() + 1)) +
            "`";
  } else {
    names = "one of ";
    bool first = true;
    for (auto v : variants) {
      if (!first) names += ", ";
      first = false;
      names += "`" + std::string(v) + "`";
    }
  }
  return fail(error("unknown variant `" + *s + "`, expected " + names));
}

Status Reader::finish() {
  if (peek_ws()) return fail(peek_error("trailing characters"));
  return {};
}

Status read_optional_string(Reader& r, std::optional<std::string>& out) {
  return read_opt<std::string, read_text>(r, out);
}

Status read_string_list(Reader& r, std::vector<std::string>& out) {
  return read_list(r, out, read_text);
}

std::string dump_compact(const nlohmann::ordered_json& v) {
  return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
std::string dump_compact(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string dump_pretty(const nlohmann::ordered_json& v) {
  return v.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tavrin::json
