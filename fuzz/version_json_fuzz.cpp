// A version file (the game's or a Fabric profile), and what installation reads from it:
// library coordinates, rules and the logging argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/install/maven.h"
#include "game/install/rules.h"
#include "game/install/version_json.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto v = tavrin::decode_version_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!v) return 0;
  const std::string features[] = {"has_custom_resolution", "is_demo_user"};
  for (const auto& lib : v->libraries) {
    (void)tavrin::maven_path(lib.name);
    (void)tavrin::library_key(lib.name);
    (void)tavrin::rules_allow(lib.rules, features);
  }
  for (const auto* list : {&v->arguments.game, &v->arguments.jvm})
    for (const auto& a : *list)
      if (const auto* c = std::get_if<tavrin::ConditionalArgument>(&a))
        (void)tavrin::rules_allow(c->rules, features);
  if (v->logging && v->logging->client)
    (void)tavrin::replace_all(v->logging->client->argument, "${path}", "/p/client.xml");
  return 0;
}
