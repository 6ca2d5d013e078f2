// launcher.json: a state that reads is written and read back to the same state.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/stored.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto stored = tavrin::parse_stored(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!stored) return 0;
  (void)tavrin::stored_compact(*stored);
  auto again = tavrin::parse_stored(tavrin::stored_pretty(*stored));
  if (!again || !(*again == *stored)) __builtin_trap();
  return 0;
}
