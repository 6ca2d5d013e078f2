// A mod archive as the player hands it in: zip reading and the loader's metadata.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "game/mods/mod_inspection.h"
#include "support/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto info =
      tavrin::inspect_mod_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (info)
    if (const auto* fabric = std::get_if<tavrin::FabricMod>(&*info))
      (void)tavrin::json::dump_compact(fabric->depends);
  return 0;
}
