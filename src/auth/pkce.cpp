/*
 * Makes the random values of a sign-in attempt and puts the public ones in the authorize address.
 * The verifier itself is left out of it, since only its hash may travel there.
 */
#include "auth/pkce.h"

#include <string>

#include "support/crypto.h"
#include "support/url_codec.h"

namespace tavrin {

std::string pkce_challenge(std::string_view verifier) {
  return crypto::base64url_encode(crypto::sha256(verifier));
}

PkceValues make_pkce() {
  PkceValues v;
  v.verifier = crypto::base64url_encode(crypto::random_bytes(32));
  // Hashes the encoded verifier text, not the 32 raw bytes, because the token endpoint hashes the
  // text it is sent.
  v.challenge = pkce_challenge(v.verifier);
  v.state = crypto::base64url_encode(crypto::random_bytes(16));
  return v;
}

std::string authorize_url(const AuthEndpoints& endpoints, const std::string& redirect_uri,
                          const PkceValues& values) {
  return endpoints.authorize_url() + "?" +
         url_codec::form_encode({
             {"client_id", endpoints.client_id},
             {"response_type", "code"},
             {"redirect_uri", redirect_uri},
             {"scope", kMicrosoftScope},
             {"code_challenge", values.challenge},
             {"code_challenge_method", "S256"},
             {"state", values.state},
             {"prompt", "select_account"},
         });
}

}  // namespace tavrin
