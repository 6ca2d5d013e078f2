// Replies that carry JSON: one wording, the client's, for a body that does not decode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/http.h"
#include "support/json_reader.h"

namespace tavrin::http {

// "error decoding response body", followed by where the reader stopped when that is given.
HttpError decoding_error();
HttpError decoding_error(const json::ReadError& at);

// The whole body decoded by `decode`, which gives a json::R of the wanted value.
template <class F>
auto decode_body(std::string_view body, F&& decode) {
  auto doc = decode(body);
  using Out = Result<std::remove_cvref_t<decltype(*doc)>, HttpError>;
  if (!doc) return Out(fail(decoding_error(doc.error())));
  return Out(std::move(*doc));
}

// A GET answered with a success status and at most `max_body` bytes, its body decoded.
template <class F>
auto get_decoded(const Client& client, const std::string& url, std::uint64_t max_body, F&& decode) {
  using Out = decltype(decode_body(std::string_view(), decode));
  auto res = get_ok(client, url, max_body);
  if (!res) return Out(fail(std::move(res).error()));
  return decode_body(res->body, decode);
}

// The body as a generic JSON tree.
Result<nlohmann::json, HttpError> json_body(std::string_view body);

}  // namespace tavrin::http
