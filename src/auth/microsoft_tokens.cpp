/*
 * Sends one form to the token endpoint and turns the answer into a token pair or a failure. A
 * reply with a failure status is searched for a short refusal text; a success reply is decoded
 * strictly, with both tokens required.
 */
#include "auth/microsoft_tokens.h"

#include <nlohmann/json.hpp>

#include "support/http.h"
#include "support/http_json.h"
#include "support/json_fields.h"
#include "support/url_codec.h"

namespace tavrin {
namespace {

// For "a\r\nb" the cut at the line feed leaves "a\r", and the carriage return then goes too. Text
// without a line feed is returned whole.
std::string first_line(std::string text) {
  auto lf = text.find('\n');
  if (lf != std::string::npos) {
    text.resize(lf);
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return text;
}

}  // namespace

json::R<MicrosoftTokens> parse_microsoft_tokens(std::string_view body) {
  static const json::Record<MicrosoftTokens> record{
      "MicrosoftTokens",
      {
          json::member("access_token", json::Presence::Required, &MicrosoftTokens::access_token),
          json::member("refresh_token", json::Presence::Required, &MicrosoftTokens::refresh_token),
      }};
  return json::read_document<MicrosoftTokens>(
      body, [](json::Reader& r, MicrosoftTokens& out) -> json::Status {
        // A bare string is refused without quoting it: it may well be a token.
        auto tok = r.peek();
        if (tok && *tok == json::Reader::Token::String) {
          TAVRIN_TRY(r.skip());
          return fail(r.error("invalid type: string, expected struct MicrosoftTokens"));
        }
        return record.read(r, out);
      });
}

std::string token_refusal_text(std::string_view body) {
  // With exceptions off, a malformed body parses to a discarded value, which is no object and so
  // reaches the fixed text at the end.
  auto v = nlohmann::json::parse(body, nullptr, false);
  if (v.is_object()) {
    auto d = v.find("error_description");
    if (d != v.end() && d->is_string()) return first_line(d->get<std::string>());
    // Reached too when error_description is present but not a string.
    auto e = v.find("error");
    if (e != v.end() && e->is_string()) return first_line(e->get<std::string>());
  }
  return "réponse illisible";
}

AuthResult<MicrosoftTokens> request_microsoft_tokens(const AuthOptions& options,
                                                     const FormPairs& pairs) {
  const http::Client client(options.http);
  auto answer =
      client.send(http::Request::post(options.endpoints.token_url(), url_codec::form_encode(pairs),
                                      "application/x-www-form-urlencoded"));
  if (!answer) return fail(AuthError::network(answer.error()));
  if (!answer->success()) return fail(AuthError::refused(token_refusal_text(answer->body)));
  auto tokens = http::decode_body(answer->body, parse_microsoft_tokens);
  // A success status with an undecodable body counts as a network failure, not as a refusal by the
  // service.
  if (!tokens) return fail(AuthError::network(std::move(tokens).error()));
  return std::move(*tokens);
}

}  // namespace tavrin
