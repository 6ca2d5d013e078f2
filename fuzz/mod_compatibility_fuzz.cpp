// Any game version and version predicate of a mod: the compatibility check never crashes, and
// an accepted exact version is accepted again in the predicate list form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/mods/compatibility.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto nul = in.find('\0');
  const std::string game(in.substr(0, nul));
  const std::string predicate(nul == std::string_view::npos ? "" : in.substr(nul + 1));

  (void)parse_mod_version(game);
  const bool holds = predicate_holds(predicate, game);
  FabricMod mod{"m", std::nullopt, "1", nlohmann::ordered_json::object()};
  // The mod's metadata was read as JSON text, so only valid UTF-8 reaches here in the launcher;
  // nlohmann refuses to dump anything else, which does not matter for the check.
  mod.depends["minecraft"] = nlohmann::ordered_json::array({predicate});
  const ModStatus status = mod_status(ModInfo(mod), game);
  if (holds != (status.kind == ModStatus::Kind::Ok)) __builtin_trap();
  return 0;
}
