// Small building blocks for record field tables of the strict JSON reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json_reader.h"

namespace tavrin::json {

// A field stored in `member` and read by `read`.
template <class T, class V>
Field<T> field(const char* name, Presence presence, V T::*member, Status (*read)(Reader&, V&)) {
  return {name, presence, [member, read](Reader& r, T& out) { return read(r, out.*member); }};
}

inline Status read_text(Reader& r, std::string& out) {
  auto s = r.string();
  if (!s) return fail(std::move(s).error());
  out = std::move(*s);
  return {};
}

inline Status read_opt_text(Reader& r, std::optional<std::string>& out) {
  return read_optional_string(r, out);
}

inline Status read_u64(Reader& r, std::uint64_t& out) {
  auto v = r.u64();
  if (!v) return fail(std::move(v).error());
  out = *v;
  return {};
}

inline Status read_bool(Reader& r, bool& out) {
  auto v = r.boolean();
  if (!v) return fail(std::move(v).error());
  out = *v;
  return {};
}

// Absent and null alike give nothing.
template <class V, Status (*Read)(Reader&, V&)>
Status read_opt(Reader& r, std::optional<V>& out) {
  auto n = r.null();
  if (!n) return fail(std::move(n).error());
  if (*n) {
    out.reset();
    return {};
  }
  V v{};
  TAVRIN_TRY(Read(r, v));
  out = std::move(v);
  return {};
}

inline Status read_opt_u64(Reader& r, std::optional<std::uint64_t>& out) {
  return read_opt<std::uint64_t, read_u64>(r, out);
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

}  // namespace tavrin::json
