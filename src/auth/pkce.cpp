#include "auth/pkce.h"

#include <sodium.h>

#include <string>

#include "support/http.h"
#include "support/result.h"

namespace tavrin {
namespace {

std::string random_bytes(std::size_t n) {
  if (sodium_init() < 0) fatal("libsodium");
  std::string out(n, '\0');
  randombytes_buf(out.data(), out.size());
  return out;
}

}  // namespace

std::string base64url(std::string_view bytes) {
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string pkce_challenge(std::string_view verifier) {
  if (sodium_init() < 0) fatal("libsodium");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

PkceValues make_pkce() {
  PkceValues v;
  v.verifier = base64url(random_bytes(32));
  v.challenge = pkce_challenge(v.verifier);
  v.state = base64url(random_bytes(16));
  return v;
}

std::string authorize_url(const AuthEndpoints& endpoints, const std::string& redirect_uri,
                          const PkceValues& values) {
  return endpoints.authorize_url() + "?" +
         http::form_encode({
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
