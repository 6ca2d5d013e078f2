// The asset index of a game version.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/install/asset_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tavrin::decode_asset_index(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
