// From a Microsoft token pair to a Minecraft session: Xbox Live user token, XSTS token,
// Minecraft login with Xbox, Minecraft profile; then both secrets are stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/auth_error.h"
#include "auth/endpoints.h"
#include "auth/microsoft_tokens.h"
#include "auth/session.h"
#include "support/http.h"

namespace tavrin {

// 429: TooManyRequests; another status outside 200-299: StepFailed(step, status); otherwise
// the body parsed as JSON (Network when it is none).
AuthResult<nlohmann::json> check_step_response(const http::Response& response,
                                               std::string_view step);
// A body that must be JSON, or the decode error as a client error.
Result<nlohmann::json, http::HttpError> parse_json_body(std::string_view body);

// The text of an XSTS refusal (HTTP 401), chosen by the reply's XErr code.
std::string xsts_refusal_text(std::uint64_t xerr, const std::string& xbox_site_domain);
// The XErr code of a refusal body; 0 when there is none.
std::uint64_t xsts_error_code(std::string_view body);

// The four requests, then "refresh:<uuid>" and "session:<uuid>" written, in this order.
AuthResult<Session> complete_xbox_sign_in(const AuthOptions& options, MicrosoftTokens tokens);

}  // namespace tavrin
