// A Java runtime's manifest of files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/java/runtime_manifest.h"

// The decoded result is dropped, so accepted and refused inputs both pass; only a crash or
// sanitizer report fails.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tavrin::decode_runtime_manifest(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
