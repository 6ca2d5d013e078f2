// The values of one authorization-code attempt with PKCE (S256), and the authorize address.
#pragma once

#include <string>
#include <string_view>

#include "auth/endpoints.h"

namespace tavrin {

inline constexpr const char* kMicrosoftScope = "XboxLive.signin offline_access";

struct PkceValues {
  std::string verifier;   // 32 random bytes, base64url without padding: 43 characters
  std::string challenge;  // base64url of the SHA-256 of the verifier: 43 characters
  std::string state;      // 16 random bytes, base64url: 22 characters
};

// Fresh values from the system's random source.
PkceValues make_pkce();
// The S256 challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);

// The authorize endpoint with its eight query pairs in the order the identity platform
// documents, form-encoded.
std::string authorize_url(const AuthEndpoints& endpoints, const std::string& redirect_uri,
                          const PkceValues& values);

}  // namespace tavrin
