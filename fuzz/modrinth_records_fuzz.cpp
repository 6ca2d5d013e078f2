// Any bytes as each Modrinth reply the launcher decodes: never a crash, and a decoded reply
// writes out as the page's JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/modrinth/modrinth_api.h"
#include "game/modrinth/project.h"
#include "game/modrinth/search.h"
#include "support/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  (void)modrinth::parse_version(doc);
  (void)modrinth::parse_version_list(doc);
  (void)modrinth::parse_versions_by_hash(doc);
  if (auto page = modrinth::parse_search_page(doc))
    (void)json::dump_compact(modrinth::search_reply_json(*page));
  if (auto project = modrinth::parse_project(doc)) {
    modrinth::sort_gallery(project->gallery);
    (void)json::dump_compact(modrinth::project_reply_json(*project));
  }
  return 0;
}
