// The game's published version list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/json_reader.h"

namespace tavrin {

struct ManifestEntry {
  std::string id;
  std::string url;   // the version JSON
  std::string sha1;  // of the version JSON
  bool operator==(const ManifestEntry&) const = default;
};

struct VersionManifest {
  std::vector<ManifestEntry> versions;
  bool operator==(const VersionManifest&) const = default;
};

json::R<VersionManifest> decode_version_manifest(std::string_view doc);

}  // namespace tavrin
