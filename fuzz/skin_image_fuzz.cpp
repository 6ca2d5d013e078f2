// The skin image check, then the id a kept skin gets.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "skins/skin_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (tavrin::check_skin_image(bytes)) {
    if (size > tavrin::kMaxSkinBytes) __builtin_trap();
    if (!tavrin::is_skin_id(tavrin::skin_id(bytes))) __builtin_trap();
  }
  return 0;
}
