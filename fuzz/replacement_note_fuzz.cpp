// A replacement note from the personal mods folder: one that reads is written and read back to
// the same note.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/mods/jar_replacement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto note = tavrin::parse_replacement_note(text);
  if (!note) return 0;
  auto again = tavrin::parse_replacement_note(tavrin::format_replacement_note(*note));
  if (!again || !(*again == *note)) __builtin_trap();
  return 0;
}
