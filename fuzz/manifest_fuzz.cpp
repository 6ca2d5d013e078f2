// The signed configuration: manifest.json bytes, then optionally a U+0000 and the text of
// manifest.json.sig. Without a signature the target signs the bytes itself, so that the
// record reader behind the signature check is reached; with one, the signature text is read.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/manifest/manifest.h"
#include "game/manifest/signature.h"
#include "support/json_reader.h"

namespace {

struct Key {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string public_b64;
  Key() {
    if (sodium_init() < 0) __builtin_trap();
    unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    crypto_sign_seed_keypair(pk, sk, seed);
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, pk, sizeof pk, sodium_base64_VARIANT_ORIGINAL);
    public_b64 = b64;
  }
  std::string sign(std::string_view bytes) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), sk);
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    return b64;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Key key;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\0');
  const std::string_view bytes = input.substr(0, cut);
  const std::string signature =
      cut == std::string_view::npos ? key.sign(bytes) : std::string(input.substr(cut + 1));

  auto direct = tavrin::read_manifest(bytes);
  if (direct) (void)tavrin::json::dump_compact(tavrin::catalogue_json(*direct));
  auto verified = tavrin::verify_manifest(bytes, signature, key.public_b64);
  if (verified) (void)tavrin::json::dump_compact(tavrin::catalogue_json(*verified));
  // A valid own signature decides by the record alone (LauncherOutdated is schema other than 1).
  if (cut == std::string_view::npos && direct && direct->schema == 1 && !verified) __builtin_trap();
  return 0;
}
