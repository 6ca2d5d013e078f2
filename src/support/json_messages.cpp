// The reader's message model: where an error stands and how an unexpected value is named.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "support/json_reader.h"

namespace tavrin::json {

std::string ReadError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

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
  // to_chars writes a plus before the exponent, but from_chars does not accept one.
  if (*exp_text == '+') ++exp_text;
  std::from_chars(exp_text, sci.c_str() + sci.size(), exp);
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  std::string out;
  int point = exp + 1;  // digits before the decimal point
  // 1.5e-03 has digits "15" and point -2, so two zeros go in front: 0.0015.
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 1.5e+03 has point 4 and two digits, so two zeros are added: 1500.0. Zero has one digit and
    // point 1, and comes out as 0.0.
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    // 1.25e+01 has point 2 and is split inside its digits: 12.5.
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
          digits.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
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

// Placed at pos_, which is the column of the last byte consumed.
ReadError Reader::error(std::string message) const { return error_at(pos_, std::move(message)); }

// For a byte that was looked at but not consumed, hence one further on; at the end of the text it
// stays on the last byte.
ReadError Reader::peek_error(std::string message) const {
  return error_at(std::min(pos_ + 1, s_.size()), std::move(message));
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

// Reads a scalar to its end so that the message can quote it and the column falls on its last
// byte. An array or object is named without being entered. If the value is itself malformed, that
// syntax error is returned in place of the type error.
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

// Consumes nothing: the number readers call it after reading the number, so pos_ already stands at
// its end.
ReadError Reader::invalid_value_text(std::string_view unexpected, std::string_view expected) const {
  return error("invalid value: " + std::string(unexpected) + ", expected " + std::string(expected));
}

}  // namespace tavrin::json
