/*
 * Parses minisign public keys and signatures and verifies them with Ed25519. The parsers split the
 * text into lines, decode the base64 ones and cut the bytes at fixed offsets once the exact length
 * is confirmed. verify compares key ids, checks the message's signature and then the trusted
 * comment's, which also covers the first signature and so ties the comment to that file. The
 * untrusted comment is neither kept nor verified. Failures are returned as French text.
 */
#include "support/minisign.h"

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "support/crypto.h"

namespace tavrin::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The views point into `text`. Blank lines are kept, so line positions hold, but a final newline
// adds none: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

template <std::size_t N>
std::string_view view_of(const std::array<std::uint8_t, N>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), N);
}

// Reads N bytes without looking at the size of `bytes`; callers check the length first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

}  // namespace

std::string PublicKey::key_id_text() const {
  // minisign prints the id as a little-endian 64-bit number, without leading zeros.
  std::uint64_t id = 0;
  // Runs from the last byte, the most significant, down to the first. An id of bytes 01 02
  // followed by six zeros becomes 0x201 and prints as "201".
  for (std::size_t i = key_id.size(); i-- > 0;) id = id << 8 | key_id[i];
  return fmt::format("{:X}", id);
}

Result<PublicKey, std::string> parse_public_key(std::string_view file_text) {
  auto lines = split_lines(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return fail(std::string("clé publique minisign mal formée (deux lignes attendues)"));
  auto raw = crypto::base64_decode(lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which gives the offsets 0, 2 and 10
  // used below.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return fail(std::string("clé publique minisign mal formée"));
  PublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<PublicKey, std::string> parse_public_key_base64(std::string_view text) {
  auto file = crypto::base64_decode(text);
  if (!file) return fail(std::string("clé publique minisign mal formée (base64 invalide)"));
  // The result holds copies in its own arrays, so nothing refers to the decoded text after the
  // return.
  return parse_public_key(*file);
}

Result<Signature, std::string> parse_signature(std::string_view file_text) {
  const std::string bad = "signature minisign mal formée";
  auto lines = split_lines(file_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail(bad);
  auto raw = crypto::base64_decode(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature.
  if (!raw || raw->size() != 74) return fail(bad);
  Signature sig;
  if (raw->compare(0, 2, "ED") == 0)
    sig.prehashed = true;
  else if (raw->compare(0, 2, "Ed") != 0)
    return fail(bad + " (algorithme inconnu)");
  copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
  // The prefix is cut off because the global signature covers only the text after it.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = crypto::base64_decode(lines[3]);
  if (!global || global->size() != 64) return fail(bad);
  copy_into(sig.global_signature, *global);
  return sig;
}

namespace {

Result<void, std::string> check_key_id(const PublicKey& key, const Signature& signature) {
  if (signature.key_id == key.key_id) return {};
  // A throwaway key that only lends its id formatting to the message.
  PublicKey signer;
  signer.key_id = signature.key_id;
  return fail(fmt::format("paquet signé par la clé {} au lieu de la clé {}", signer.key_id_text(),
                          key.key_id_text()));
}

}  // namespace

Result<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature) {
  TAVRIN_TRY(check_key_id(key, signature));
  // The signed bytes are the 64 of the signature followed directly by the comment: a 10-byte
  // comment makes 74.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (!crypto::ed25519_verify(global, view_of(signature.global_signature), view_of(key.key)))
    return fail(std::string("la signature du commentaire de confiance est invalide"));
  return {};
}

Result<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                 std::string_view message) {
  TAVRIN_TRY(check_key_id(key, signature));
  // Kept in a named string because the view passed below points into it.
  const std::string hash = signature.prehashed ? crypto::blake2b512(message) : std::string();
  if (!crypto::ed25519_verify(signature.prehashed ? std::string_view(hash) : message,
                              view_of(signature.signature), view_of(key.key)))
    return fail(std::string("la signature du paquet ne correspond pas à son contenu"));
  return verify_trusted_comment(key, signature);
}

}  // namespace tavrin::minisign
