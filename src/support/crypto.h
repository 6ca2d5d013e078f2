// Small wrappers over libsodium and OpenSSL: base64 in its two alphabets, random bytes, SHA
// digests and the strict Ed25519 check. Every function is thread-safe and allocation-only (no
// global state beyond the libraries' one-time initialisation and looked-up algorithms).
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace tavrin::crypto {

// Standard alphabet ("+", "/") with "=" padding.
std::string base64_encode(std::string_view bytes);
// Strict decoding of the standard alphabet: padding required, unused trailing bits zero,
// nothing else accepted (no white space, no line breaks). None when the text is not so.
std::optional<std::string> base64_decode(std::string_view text);

// URL-safe alphabet ("-", "_") without padding.
std::string base64url_encode(std::string_view bytes);
// Strict decoding of the URL-safe alphabet without padding.
std::optional<std::string> base64url_decode(std::string_view text);

// `n` bytes from the system's cryptographic random source.
std::string random_bytes(std::size_t n);

// Raw digests (20, 32 and 64 bytes) and their lower-case hexadecimal texts.
std::string sha1(std::string_view bytes);
std::string sha256(std::string_view bytes);
std::string sha512(std::string_view bytes);
std::string blake2b512(std::string_view bytes);  // unkeyed, 64 bytes
std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
std::string sha512_hex(std::string_view bytes);
std::string hex(std::string_view bytes);

// A digest fed in pieces. Each algorithm is looked up once per process, not per hasher.
class Hasher {
 public:
  enum class Algorithm { Sha1, Sha256, Sha512 };
  explicit Hasher(Algorithm algorithm);
  ~Hasher();
  Hasher(Hasher&& other) noexcept;
  Hasher& operator=(Hasher&& other) noexcept;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void update(std::string_view bytes);
  // The raw digest; the hasher is spent afterwards (later calls give an empty text).
  std::string finish();

 private:
  EVP_MD_CTX* ctx_ = nullptr;
};

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// A 32-byte encoding of a point of the curve usable as a verification key (canonical, in the
// prime-order subgroup, not of small order).
bool ed25519_valid_public_key(std::string_view key);
// Strict Ed25519 (RFC 8032) check of a detached signature: refuses a non-canonical S, an R or
// key of small order and non-canonical encodings; cofactorless equation. False for wrong sizes.
bool ed25519_verify(std::string_view message, std::string_view signature, std::string_view key);

}  // namespace tavrin::crypto
