// minisign files: a signature file, a public-key file and its base64 form. A signature that
// reads is checked against a fixed key over the input itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tavrin::minisign::parse_public_key(text);
  (void)tavrin::minisign::parse_public_key_base64(text);
  auto signature = tavrin::minisign::parse_signature(text);
  if (signature) {
    tavrin::minisign::PublicKey key;
    key.key_id = signature->key_id;
    key.key[0] = 1;
    (void)tavrin::minisign::verify(key, *signature, text);
  }
  return 0;
}
