/*
 * Turns byte strings into base64, digests, random bytes and Ed25519 verdicts by calling libsodium
 * and OpenSSL. The base64 functions differ only in the variant they hand to the shared encode and
 * decode helpers, and the one-shot SHA digests and Hasher both take their algorithm from the same
 * process-wide table. Code that uses libsodium passes through ensure_sodium first. A library
 * failure ends in fatal, while malformed input is an ordinary result: no value from a decoder,
 * false from a key or signature check.
 */
#include "support/crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <utility>

#include "support/result.h"

namespace tavrin::crypto {

namespace {

// sodium_init gives 0 the first time, 1 when already initialised and -1 on failure, hence the test
// for >= 0. The function-local static makes concurrent first callers wait for a single
// initialisation.
void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) fatal("libsodium ne s'initialise pas");
}

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The library's length counts a terminating NUL, so it is at least 1 even for empty input and the
// final resize cannot wrap. One byte in the padded variant needs 5: four characters are kept.
std::string encode(std::string_view bytes, int variant) {
  ensure_sodium();
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes_of(bytes), bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> decode(std::string_view text, int variant) {
  ensure_sodium();
  // An upper bound for both variants, with or without padding: 7 unpadded characters reserve 7 / 4
  // * 3 + 3 = 6 bytes for the 5 they decode to. The real length arrives in len.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  // No ignored characters and no end pointer: the whole text must be one strict encoding.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, variant) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// OpenSSL 3 looks an algorithm up again on every use of EVP_sha1() and the like; a fetched
// one is kept for the life of the process.
const EVP_MD* algorithm(Hasher::Algorithm a) {
  // The first call fetches all three, whichever is asked for. A fetch that fails leaves a null
  // pointer, and only the requested one is tested, so one missing algorithm does not stop the
  // others.
  static const EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static const EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  const EVP_MD* md = a == Hasher::Algorithm::Sha1     ? sha1
                     : a == Hasher::Algorithm::Sha256 ? sha256
                                                      : sha512;
  if (!md) fatal("algorithme de condensé indisponible");
  return md;
}

std::string evp_digest(const EVP_MD* md, std::string_view bytes) {
  // Large enough for the longest digest OpenSSL produces; len then says how much of it was filled.
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), buf, &len, md, nullptr) != 1)
    fatal("condensé impossible");
  return std::string(reinterpret_cast<char*>(buf), len);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_ORIGINAL);
}
std::optional<std::string> base64_decode(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_ORIGINAL);
}
std::string base64url_encode(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}
std::optional<std::string> base64url_decode(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string random_bytes(std::size_t n) {
  ensure_sodium();
  std::string out(n, '\0');
  randombytes_buf(out.data(), out.size());
  return out;
}

std::string sha1(std::string_view bytes) {
  return evp_digest(algorithm(Hasher::Algorithm::Sha1), bytes);
}
std::string sha256(std::string_view bytes) {
  return evp_digest(algorithm(Hasher::Algorithm::Sha256), bytes);
}
std::string sha512(std::string_view bytes) {
  return evp_digest(algorithm(Hasher::Algorithm::Sha512), bytes);
}
// Not one of Hasher's algorithms, so it uses OpenSSL's built-in descriptor instead of a fetched
// one.
std::string blake2b512(std::string_view bytes) { return evp_digest(EVP_blake2b512(), bytes); }
std::string sha1_hex(std::string_view bytes) { return hex(sha1(bytes)); }
std::string sha256_hex(std::string_view bytes) { return hex(sha256(bytes)); }
std::string sha512_hex(std::string_view bytes) { return hex(sha512(bytes)); }

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: a negative char would index before the table. Byte 0xAF gives 0xAF
  // >> 4 = 10, 'a', then 0xAF & 0xF = 15, 'f'.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

Hasher::Hasher(Algorithm a) : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_, algorithm(a), nullptr) != 1) fatal("condensé impossible");
}

Hasher::~Hasher() {
  if (ctx_) EVP_MD_CTX_free(ctx_);
}

// The source is left with a null context, which its destructor skips, so the context is freed
// once.
Hasher::Hasher(Hasher&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }

// Swapping hands this object's former context to the other hasher, whose destructor frees it;
// assigning to itself changes nothing.
Hasher& Hasher::operator=(Hasher&& other) noexcept {
  std::swap(ctx_, other.ctx_);
  return *this;
}

// On a spent or moved-from hasher the bytes are dropped silently. Empty input is skipped, so the
// null data pointer of a default view never reaches OpenSSL.
void Hasher::update(std::string_view bytes) {
  if (ctx_ && !bytes.empty() && EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1)
    fatal("condensé impossible");
}

std::string Hasher::finish() {
  if (!ctx_) return {};
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx_, buf, &len) != 1) fatal("condensé impossible");
  // Freed here rather than in the destructor; the null pointer is the mark of a spent hasher that
  // the other methods test.
  EVP_MD_CTX_free(ctx_);
  ctx_ = nullptr;
  return std::string(reinterpret_cast<char*>(buf), len);
}

bool ed25519_valid_public_key(std::string_view key) {
  ensure_sodium();
  // The size test must come first: libsodium takes a bare pointer and reads 32 bytes whatever the
  // view's length.
  return key.size() == kEd25519PublicKeyBytes &&
         crypto_core_ed25519_is_valid_point(bytes_of(key)) == 1;
}

bool ed25519_verify(std::string_view message, std::string_view signature, std::string_view key) {
  ensure_sodium();
  // The verifier gets no length for the signature or the key, so shorter views would be read past
  // their end.
  if (signature.size() != kEd25519SignatureBytes || key.size() != kEd25519PublicKeyBytes)
    return false;
  return crypto_sign_verify_detached(bytes_of(signature), bytes_of(message), message.size(),
                                     bytes_of(key)) == 0;
}

}  // namespace tavrin::crypto
