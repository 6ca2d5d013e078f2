// The launcher's one call to the Microsoft identity platform's token endpoint.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/auth_error.h"
#include "auth/endpoints.h"
#include "support/json_reader.h"

namespace tavrin {

struct MicrosoftTokens {
  std::string access_token;
  std::string refresh_token;
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// A success reply: an object with both tokens (other keys ignored) or an array of the two.
json::R<MicrosoftTokens> parse_microsoft_tokens(std::string_view body);
// The refusal text of a failed reply: its error_description, else its error, first line only.
std::string token_refusal_text(std::string_view body);

// POSTs the pairs, form-encoded in the caller's order, to the token endpoint.
AuthResult<MicrosoftTokens> request_microsoft_tokens(const AuthOptions& options,
                                                     const FormPairs& pairs);

}  // namespace tavrin
