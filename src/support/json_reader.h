// Strict streaming JSON reader for typed records.
//
// Documents are decoded straight into records: exact keys, a repeated key refused, strict
// number kinds, nothing but white space after the document, nesting limited to 127 levels.
// Messages follow one model ("invalid type: null, expected a string at line 1 column 9") so
// that every record reader reports the same way; generic values and writing use nlohmann.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace tavrin::json {

struct ReadError {
  std::string message;  // without the position
  std::size_t line = 0;
  std::size_t column = 0;
  // The message followed by " at line L column C".
  std::string text() const;
};

template <class T>
using R = Result<T, ReadError>;
using Status = Result<void, ReadError>;

class Reader {
 public:
  enum class Token { Null, True, False, Number, String, Array, Object };

  explicit Reader(std::string_view doc) : s_(doc) {}

  // The kind of the next value; a syntax error when no value starts here.
  R<Token> peek();

  // Scalars; `expected` names the wanted kind in the invalid-type message.
  R<std::string> string(std::string_view expected = "a string");
  R<bool> boolean(std::string_view expected = "a boolean");
  R<std::uint64_t> u64();
  R<std::uint32_t> u32();
  R<std::int64_t> i64();
  R<double> f64();
  // Consumes a null and returns true, or returns false and consumes nothing.
  R<bool> null();

  // Arrays: begin_array, then next_element() before each element, then end_array().
  Status begin_array(std::string_view expected = "a sequence");
  R<bool> next_element();
  Status end_array();

  // Objects: begin_object, then next_key() until it gives nothing, then end_object().
  // After a key, exactly one value must be read or skipped.
  Status begin_object(std::string_view expected = "a map");
  R<std::optional<std::string>> next_key();
  Status end_object();

  // Reads and drops one value of any kind (no depth limit).
  Status skip();
  // Reads one value into a generic tree (depth limit applies).
  R<nlohmann::ordered_json> value();
  // Reads one value like value() and gives its bytes, so that an untagged form can be decided
  // on the whole value and then read strictly by a fresh Reader over those bytes.
  R<std::string_view> raw_value();
  // Reads a string naming one of `variants` and gives its index. Another string fails with
  // "unknown variant `x`, expected `a` or `b`"; another kind with the invalid-type message.
  R<std::size_t> variant(std::initializer_list<std::string_view> variants,
                         std::string_view expected);
  // Only white space may follow.
  Status finish();

  // An error of the caller's at the current position.
  ReadError error(std::string message) const;
  // Reads the next value and reports it as "invalid type: ..., expected {expected}"
  // (for arrays and objects, without consuming them).
  ReadError invalid_type(std::string_view expected);
  ReadError invalid_value_text(std::string_view unexpected, std::string_view expected) const;

 private:
  struct Number {
    enum Kind { U64, I64, F64 } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;
  };

  std::optional<unsigned char> peek_ws();
  void eat() { ++pos_; }
  ReadError error_at(std::size_t index, std::string message) const;
  ReadError peek_error(std::string message) const;
  Status pending_colon();
  Status ident(std::string_view rest);
  R<Number> number();
  // The next value as a number; the invalid-type message naming `expected` for another kind.
  R<Number> number_value(std::string_view expected);
  // Opens an array or an object (`container`), within the depth limit.
  Status begin(Token container, std::string_view expected);
  R<std::string> raw_string();  // after the opening quote
  Status enter();
  static std::string unexpected_number(const Number& n);

  std::string_view s_;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
  bool colon_pending_ = false;
  std::vector<bool> first_;  // per open container: no element read yet
};

// Reads a whole document with `read`, then checks that only white space follows.
template <class T, class F>
R<T> read_document(std::string_view doc, F&& read) {
  Reader r(doc);
  T out{};
  TAVRIN_TRY(read(r, out));
  TAVRIN_TRY(r.finish());
  return out;
}

// An optional value as JSON: the value, or null when absent.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Compact and pretty (two-space) writers that never throw on bad UTF-8.
std::string dump_compact(const nlohmann::ordered_json& v);
std::string dump_compact(const nlohmann::json& v);
std::string dump_pretty(const nlohmann::ordered_json& v);

}  // namespace tavrin::json
