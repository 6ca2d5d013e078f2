// A jar's fabric.mod.json on its own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/mods/mod_inspection.h"
#include "support/json_reader.h"

// Dependencies are dumped only when parsing succeeds, so the JSON writer also runs on whatever
// values the input put there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto mod = tavrin::parse_fabric_mod(std::string_view(reinterpret_cast<const char*>(data), size));
  if (mod) (void)tavrin::json::dump_compact(mod->depends);
  return 0;
}
