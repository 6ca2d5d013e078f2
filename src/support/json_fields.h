// Record codecs: one table of fields per record, from which the strict reading and the writing
// in field order both follow, so the names and the order cannot drift apart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_reader.h"

namespace tavrin::json {

// Declarative record reading: one table of fields gives the object form and the array form.
enum class Presence {
  Required,   // must be present in both forms
  Optional,   // may be absent from an object; an array must still hold it (as null)
  Defaulted,  // may be absent from an object and left off the end of an array
};

template <class T>
struct Field {
  const char* name;
  Presence presence;
  std::function<Status(Reader&, T&)> read;
  // Empty for fields that are only ever read.
  std::function<nlohmann::ordered_json(const T&)> write = {};
};

template <class T>
Status read_record(Reader& r, std::string_view record_name, const std::vector<Field<T>>& fields,
                   T& out, bool allow_array_form = true) {
  auto tok = r.peek();
  if (!tok) return fail(std::move(tok).error());
  const std::string expected = "struct " + std::string(record_name);
  if (*tok == Reader::Token::Array && allow_array_form) {
    TAVRIN_TRY(r.begin_array(expected));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto more = r.next_element();
      if (!more) return fail(std::move(more).error());
      if (!*more) {
        if (fields[i].presence == Presence::Defaulted) continue;
        // The closing bracket is consumed before the error is placed.
        (void)r.end_array();
        return fail(r.error("invalid length " + std::to_string(i) + ", expected " + expected +
                            " with " + std::to_string(fields.size()) +
                            (fields.size() == 1 ? " element" : " elements")));
      }
      TAVRIN_TRY(fields[i].read(r, out));
    }
    return r.end_array();
  }
  if (*tok != Reader::Token::Object) return fail(r.invalid_type(expected));
  TAVRIN_TRY(r.begin_object(expected));
  std::vector<bool> seen(fields.size(), false);
  for (;;) {
    auto key = r.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    std::size_t i = 0;
    while (i < fields.size() && **key != fields[i].name) ++i;
    if (i == fields.size()) {
      TAVRIN_TRY(r.skip());
      continue;
    }
    if (seen[i]) return fail(r.error("duplicate field `" + **key + "`"));
    seen[i] = true;
    TAVRIN_TRY(fields[i].read(r, out));
  }
  // The closing brace is consumed before a missing field is reported.
  TAVRIN_TRY(r.end_object());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].presence == Presence::Required)
      return fail(r.error(std::string("missing field `") + fields[i].name + "`"));
  }
  return {};
}

// A field stored in `member` and read by `read`.
template <class T, class V>
Field<T> field(const char* name, Presence presence, V T::*member, Status (*read)(Reader&, V&)) {
  return {name, presence, [member, read](Reader& r, T& out) { return read(r, out.*member); }};
}

// A scalar the reader gave, stored in `out`.
template <class V>
Status take(R<V> got, V& out) {
  if (!got) return fail(std::move(got).error());
  out = std::move(*got);
  return {};
}

inline Status read_text(Reader& r, std::string& out) { return take(r.string(), out); }
inline Status read_u32(Reader& r, std::uint32_t& out) { return take(r.u32(), out); }
inline Status read_u64(Reader& r, std::uint64_t& out) { return take(r.u64(), out); }
inline Status read_bool(Reader& r, bool& out) { return take(r.boolean(), out); }

// Absent and null alike give nothing.
template <class V, class F>
Status read_optional(Reader& r, std::optional<V>& out, F&& read) {
  auto n = r.null();
  if (!n) return fail(std::move(n).error());
  if (*n) {
    out.reset();
    return {};
  }
  V v{};
  TAVRIN_TRY(read(r, v));
  out = std::move(v);
  return {};
}

template <class V, Status (*Read)(Reader&, V&)>
Status read_opt(Reader& r, std::optional<V>& out) {
  return read_optional(r, out, Read);
}

// A JSON list in document order; null is refused.
template <class V, class F>
Status read_list(Reader& r, std::vector<V>& out, F&& read) {
  out.clear();
  TAVRIN_TRY(r.begin_array());
  for (;;) {
    auto more = r.next_element();
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
    V v{};
    TAVRIN_TRY(read(r, v));
    out.push_back(std::move(v));
  }
  return r.end_array();
}

inline Status read_optional_string(Reader& r, std::optional<std::string>& out) {
  return read_opt<std::string, read_text>(r, out);
}

inline Status read_string_list(Reader& r, std::vector<std::string>& out) {
  return read_list(r, out, read_text);
}

// A JSON object of text keys; a repeated key keeps the later value.
template <class Map, class F>
Status read_map(Reader& r, Map& out, F&& read_value) {
  out.clear();
  TAVRIN_TRY(r.begin_object());
  for (;;) {
    auto key = r.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    typename Map::mapped_type v{};
    TAVRIN_TRY(read_value(r, v));
    out.insert_or_assign(std::move(**key), std::move(v));
  }
  return r.end_object();
}

using Value = nlohmann::ordered_json;

// How one kind of value is read strictly and written.
template <class V>
struct Codec {
  std::function<Status(Reader&, V&)> read;
  std::function<Value(const V&)> write;
};

// Absent and null alike give nothing; nothing is written as null.
template <class V>
Codec<std::optional<V>> optional_of(Codec<V> inner) {
  return {
      [read = inner.read](Reader& r, std::optional<V>& out) { return read_optional(r, out, read); },
      [write = inner.write](const std::optional<V>& v) { return v ? write(*v) : Value(nullptr); }};
}

template <class V>
Codec<std::vector<V>> list_of(Codec<V> inner) {
  return {[read = inner.read](Reader& r, std::vector<V>& out) { return read_list(r, out, read); },
          [write = inner.write](const std::vector<V>& v) {
            Value out = Value::array();
            for (const auto& item : v) out.push_back(write(item));
            return out;
          }};
}

namespace detail {
template <class V>
struct Builtin;
template <class V>
struct Builtin<std::optional<V>> {
  static Codec<std::optional<V>> get() { return optional_of(Builtin<V>::get()); }
};
template <class V>
struct Builtin<std::vector<V>> {
  static Codec<std::vector<V>> get() { return list_of(Builtin<V>::get()); }
};
template <class V, Status (*Read)(Reader&, V&)>
struct Scalar {
  static Codec<V> get() {
    return {Read, [](const V& v) { return Value(v); }};
  }
};
template <>
struct Builtin<bool> : Scalar<bool, read_bool> {};
template <>
struct Builtin<std::uint32_t> : Scalar<std::uint32_t, read_u32> {};
template <>
struct Builtin<std::uint64_t> : Scalar<std::uint64_t, read_u64> {};
template <>
struct Builtin<std::string> : Scalar<std::string, read_text> {};
}  // namespace detail

// The codec of a plain value: a boolean, an unsigned number, a text, or an optional or a list
// of those.
template <class V>
Codec<V> codec() {
  return detail::Builtin<V>::get();
}

// A field kept in `m`, read and written by `c`.
template <class T, class V>
Field<T> member(const char* name, Presence presence, V T::*m, Codec<V> c) {
  return {name, presence, [m, read = std::move(c.read)](Reader& r, T& t) { return read(r, t.*m); },
          [m, write = std::move(c.write)](const T& t) { return write(t.*m); }};
}

template <class T, class V>
Field<T> member(const char* name, Presence presence, V T::*m) {
  return member(name, presence, m, codec<V>());
}

enum class Forms {
  ObjectOrArray,  // an object, or an array holding the fields in order
  ObjectOnly,
};

// A record: its name for messages, its fields in written order, the forms it is read from.
// Reading starts over a default record, so that a field left out keeps its default.
template <class T>
class Record {
 public:
  Record(std::string name, std::vector<Field<T>> fields, Forms forms = Forms::ObjectOrArray)
      : name_(std::move(name)), fields_(std::move(fields)), forms_(forms) {}

  Status read(Reader& r, T& out) const {
    out = T{};
    return read_record(r, name_, fields_, out, forms_ == Forms::ObjectOrArray);
  }

  // Every field that can be written, in declared order.
  Value write(const T& t) const {
    Value out = Value::object();
    for (const auto& f : fields_)
      if (f.write) out[f.name] = f.write(t);
    return out;
  }

  // The record as a value of another record; the record must outlive the codec.
  Codec<T> codec() const {
    return {[this](Reader& r, T& out) { return read(r, out); },
            [this](const T& t) { return write(t); }};
  }

 private:
  std::string name_;
  std::vector<Field<T>> fields_;
  Forms forms_;
};

}  // namespace tavrin::json
