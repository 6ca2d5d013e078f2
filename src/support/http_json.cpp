/*
 * Words the errors for reply bodies that do not decode, and parses a body into a JSON tree, using
 * the position-reporting reader only after the first parse fails.
 */
#include "support/http_json.h"

namespace tavrin::http {

namespace {
constexpr std::string_view kDecoding = "error decoding response body";
}

HttpError decoding_error() { return HttpError{std::string(kDecoding), 0, false, {}}; }

HttpError decoding_error(const json::ReadError& at) {
  return HttpError{std::string(kDecoding) + ": " + at.text(), 0, false, {}};
}

Result<nlohmann::json, HttpError> json_body(std::string_view body) {
  return decode_body(body, [](std::string_view text) -> json::R<nlohmann::json> {
    // With exceptions turned off, bad input gives a discarded value.
    auto v = nlohmann::json::parse(text, nullptr, false);
    if (!v.is_discarded()) return v;
    // The strict reader words the failure with its position.
    json::Reader r(text);
    if (auto parsed = r.value(); !parsed) return fail(std::move(parsed).error());
    if (auto end = r.finish(); !end) return fail(std::move(end).error());
    // Reached when the reader accepts text that parse() refused; the result must still be an
    // error.
    return fail(json::ReadError{"expected value", 1, 1});
  });
}

}  // namespace tavrin::http
