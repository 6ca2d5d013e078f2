#include "game/manifest/signature.h"

#include <cstdint>

#include "support/crypto.h"

namespace tavrin {

namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the code point starting at s[i] (or ending at s[end - 1] when backwards) and its
// length; none for a byte that starts no well-formed sequence.
struct CodePoint {
  std::uint32_t cp;
  std::size_t len;
};

std::optional<CodePoint> decode_at(std::string_view s, std::size_t i) {
  unsigned char c = s[i];
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return CodePoint{c, 1};
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else {
    // Four-byte sequences hold no white space; treat them as ordinary text.
    return std::nullopt;
  }
  if (i + n > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (cc & 0x3F);
  }
  return CodePoint{cp, n};
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto cp = decode_at(s, begin);
    if (!cp || !is_white_space(cp->cp)) break;
    begin += cp->len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back over continuation bytes to the start of the last sequence (at most 3 back).
    std::size_t start = end - 1;
    while (start > begin && end - start < 3 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    auto cp = decode_at(s, start);
    if (!cp || start + cp->len != end || !is_white_space(cp->cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

Outcome<Manifest> verify_manifest(std::string_view bytes, std::string_view signature_text,
                                  std::string_view public_key) {
  auto key = crypto::base64_decode(public_key);
  if (!key) fatal("clé publique en base64");
  if (key->size() != crypto::kEd25519PublicKeyBytes) fatal("clé publique de 32 octets");
  if (!crypto::ed25519_valid_public_key(*key)) fatal("clé publique ed25519 valide");

  auto signature = crypto::base64_decode(trim_unicode_space(signature_text));
  if (!signature || signature->size() != crypto::kEd25519SignatureBytes)
    return fail(Error::manifest_signature());
  if (!crypto::ed25519_verify(bytes, *signature, *key)) return fail(Error::manifest_signature());

  auto manifest = read_manifest(bytes);
  if (!manifest) return fail(Error::json(manifest.error().text()));
  if (manifest->schema != 1) return fail(Error::launcher_outdated());
  return std::move(*manifest);
}

}  // namespace tavrin
