// minisign signatures (Ed25519 over the file, or over its BLAKE2b-512 hash for the prehashed
// form), with the signature of the trusted comment, checked through libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tavrin::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
  // The key id as minisign prints it: upper-case hex, no leading zeros.
  std::string key_id_text() const;
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// The text of a public-key file: an untrusted-comment line, then the key line.
Result<PublicKey, std::string> parse_public_key(std::string_view file_text);
// The same file, base64-encoded as a whole (the form a configuration carries).
Result<PublicKey, std::string> parse_public_key_base64(std::string_view text);
// The text of a signature file (four lines).
Result<Signature, std::string> parse_signature(std::string_view file_text);

// Checks the signature of the trusted comment alone, which needs nothing of the signed file:
// the comment can be trusted before the file has arrived.
Result<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature);

// Checks the signature of `message` and of the trusted comment with `key`.
Result<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                 std::string_view message);

}  // namespace tavrin::minisign
