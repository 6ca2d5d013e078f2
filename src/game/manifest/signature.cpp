/*
 * Admits a configuration in a fixed order: decode the key, decode the signature, check the raw
 * bytes, and only then parse them.
 */
#include "game/manifest/signature.h"

#include "support/crypto.h"
#include "support/text.h"

namespace tavrin {

Outcome<Manifest> verify_manifest(std::string_view bytes, std::string_view signature_text,
                                  std::string_view public_key) {
  auto key = crypto::base64_decode(public_key);
  if (!key) fatal("clé publique en base64");
  if (key->size() != crypto::kEd25519PublicKeyBytes) fatal("clé publique de 32 octets");
  if (!crypto::ed25519_valid_public_key(*key)) fatal("clé publique ed25519 valide");

  auto signature = crypto::base64_decode(trim_end_ws(trim_start_ws(signature_text)));
  if (!signature || signature->size() != crypto::kEd25519SignatureBytes)
    return fail(Error::manifest_signature());
  if (!crypto::ed25519_verify(bytes, *signature, *key)) return fail(Error::manifest_signature());

  // Bytes that fail the check above never reach the JSON reader.
  auto manifest = read_manifest(bytes);
  if (!manifest) return fail(Error::json(manifest.error().text()));
  // Tested after reading, so a schema 2 document that no longer fits the structs ends as a Json
  // error instead.
  if (manifest->schema != 1) return fail(Error::launcher_outdated());
  return std::move(*manifest);
}

}  // namespace tavrin
