/*
 * Reads JSON strictly, one value at a time as the caller asks for it, and writes JSON trees back
 * to text. Scalar readers peek at the next token, then consume it or report a type error. A
 * container is opened with a begin call, stepped through with next_element or next_key until that
 * says there is no more, and closed with the matching end call. These calls share the position,
 * the pending colon, the nesting budget and a stack telling whether each open container is still
 * before its first item. A caller that wants nothing after the document calls finish last.
 */
#include "support/json_reader.h"

#include "support/text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tavrin::json {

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

// Any other value is left unread and gives false, so the caller can go on to read it;
// read_optional depends on this.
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

// A negative integer has the right type but a wrong value, so -1 is an "invalid value" and 1.5 an
// "invalid type". 1.0 is refused too, since a point or exponent makes the number F64.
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
  // 4294967295 is the last value accepted; 4294967296 falls to the next line as an invalid value.
  if (n->kind == Number::U64 && n->u <= UINT32_MAX) return static_cast<std::uint32_t>(n->u);
  if (n->kind != Number::F64) return fail(invalid_value_text(unexpected_number(*n), "u32"));
  return fail(error("invalid type: " + unexpected_number(*n) + ", expected u32"));
}

R<std::int64_t> Reader::i64() {
  auto n = number_value("i64");
  if (!n) return fail(std::move(n).error());
  // number gives I64 just for negatives, so the non-negative half arrives as U64 and needs its own
  // range check below.
  if (n->kind == Number::I64) return n->i;
  if (n->kind == Number::U64) {
    if (n->u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(n->u);
    return fail(invalid_value_text(unexpected_number(*n), "i64"));
  }
  return fail(error("invalid type: " + unexpected_number(*n) + ", expected i64"));
}

// Integers are accepted and widened; beyond 2^53 the nearest double may differ from the written
// number.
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
  // Counts down before testing, so a budget of 2 lets one container open and refuses a second
  // inside it. The bracket is still unread, hence pos_ + 1 for its column.
  if (--remaining_depth_ == 0) return fail(error_at(pos_ + 1, "recursion limit exceeded"));
  return {};
}

// A successful begin takes one unit of depth and pushes one entry on first_, and the matching end
// gives both back. The depth is checked before the bracket is eaten, which the position of its
// error relies on.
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

// On true, pos_ stands at the next element, with the comma consumed. On false the closing bracket
// is still unread, because end_array or skip consumes it.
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
  // Caught here because a value must follow a comma: "[1,]" fails instead of ending the list.
  if (*d == ']') return fail(peek_error("trailing comma"));
  return true;
}

// May be called with elements left over, as read_record does once its fields are filled: for
// "[1,2]" and a single field, the comma leads to "trailing characters", while "[1,]" is named a
// trailing comma.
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

// The outer result carries a failure, the inner optional is empty at the closing brace, which
// stays unread for end_object or skip. Repeated keys are returned as they come; refusing or
// merging them is up to the caller.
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
  // The value must be read or skipped before the next call, since the colon is consumed by the
  // peek that starts that read.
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

// Checks the syntax of what it passes over, but does not call enter, so skipped nesting does not
// count against the depth budget. stack remembers the kind of each container opened here, and
// first_ grows and shrinks along with it.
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
      // A value has just ended, or a container has just opened. With nothing left open, the
      // skipped value is complete.
      if (stack.empty()) return {};
      // In "[[1],2]" the inner list has no more after 1, so its bracket is eaten and it is popped;
      // the loop then asks the outer list, which moves on to 2. An empty container closes on its
      // first pass.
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

// Recursive, with the depth held down by enter through the begin calls. The integer kinds are kept
// apart, so large 64-bit values do not pass through a double.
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
  // Taken after peek, so the colon and leading white space are left out of the slice.
  const std::size_t start = pos_;
  // The tree is built just to check the value and find its end, then dropped. The returned view
  // points into the input text, which must outlive it.
  auto v = value();
  if (!v) return fail(std::move(v).error());
  return s_.substr(start, pos_ - start);
}

// Returns the position in the caller's list, so reordering the variants changes what an index
// means. Matching is exact and case-sensitive, and the first of two equal names wins.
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
  // Trailing white space is allowed; any other byte after the value is an error.
  if (peek_ws()) return fail(peek_error("trailing characters"));
  return {};
}

std::string dump_compact(const nlohmann::ordered_json& v) {
  // An indent of -1 keeps the output on one line. Invalid UTF-8 in a string is written as U+FFFD,
  // where the library's default handler would throw.
  return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
std::string dump_compact(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string dump_pretty(const nlohmann::ordered_json& v) {
  return v.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tavrin::json
