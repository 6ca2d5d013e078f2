// The game's version list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/install/version_manifest.h"

// The view spans exactly size bytes with no terminator, so decoding has to respect its length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tavrin::decode_version_manifest(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
