// The asset index of a game version.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "support/json_reader.h"

namespace tavrin {

struct AssetObject {
  std::string hash;  // SHA-1, also the storage name
  std::uint64_t size = 0;
  bool operator==(const AssetObject&) const = default;
};

struct AssetIndex {
  // By logical name in ascending byte order; a repeated name keeps its later value.
  std::map<std::string, AssetObject> objects;
  bool operator==(const AssetIndex&) const = default;
};

json::R<AssetIndex> decode_asset_index(std::string_view doc);

}  // namespace tavrin
