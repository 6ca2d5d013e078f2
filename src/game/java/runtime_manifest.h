// The Java runtime index (all.json) and a runtime's manifest of files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "support/json_reader.h"

namespace tavrin {

struct RuntimeEntry {
  std::string manifest_url;  // manifest.url
  bool operator==(const RuntimeEntry&) const = default;
};

// platform -> component -> available runtimes, first preferred. A repeated key replaces.
using RuntimeIndex =
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<RuntimeEntry>>>;

struct RuntimeDirectory {
  bool operator==(const RuntimeDirectory&) const = default;
};

struct RuntimeRegularFile {
  bool executable = false;
  std::string url;   // downloads.raw.url
  std::string sha1;  // downloads.raw.sha1
  std::uint64_t size = 0;
  bool operator==(const RuntimeRegularFile&) const = default;
};

struct RuntimeLink {
  std::string target;  // stored in the link as given
  bool operator==(const RuntimeLink&) const = default;
};

using RuntimeFile = std::variant<RuntimeDirectory, RuntimeRegularFile, RuntimeLink>;

struct RuntimeManifest {
  // Keyed by the path relative to the runtime root; a repeated key replaces.
  std::map<std::string, RuntimeFile> files;
  bool operator==(const RuntimeManifest&) const = default;
};

json::R<RuntimeIndex> decode_runtime_index(std::string_view doc);
json::R<RuntimeManifest> decode_runtime_manifest(std::string_view doc);

}  // namespace tavrin
