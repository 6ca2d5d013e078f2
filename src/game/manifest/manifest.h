// The network's signed game configuration as read from manifest.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_reader.h"

namespace tavrin {

struct MinecraftTarget {
  std::string version;
  bool operator==(const MinecraftTarget&) const = default;
};

struct FabricTarget {
  std::string loader;
  bool operator==(const FabricTarget&) const = default;
};

struct ServerTarget {
  std::string host;
  bool operator==(const ServerTarget&) const = default;
};

struct Mode {
  std::string id;
  std::string name;
  std::optional<std::string> image;
  std::optional<std::string> host;  // none: the mode cannot be joined directly
  bool operator==(const Mode&) const = default;
};

struct ModFile {
  std::string filename;
  std::string url;
  std::string sha512;  // lower-case hexadecimal
  std::uint64_t size = 0;
  bool operator==(const ModFile&) const = default;
};

// `default` and `requires` are keywords, hence the trailing underscores.
struct Mod {
  std::string id;
  std::string name;
  std::optional<std::string> icon;
  std::optional<std::string> version;
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::optional<std::string> body;  // Markdown; never sent with the catalogue
  bool default_ = false;
  bool hidden = false;
  bool available = false;
  std::optional<ModFile> file;
  std::vector<std::string> requires_;
  bool operator==(const Mod&) const = default;
};

struct Manifest {
  std::uint32_t schema = 0;
  std::uint64_t serial = 0;
  std::string min_launcher_version;
  MinecraftTarget minecraft;
  FabricTarget fabric;
  ServerTarget server;
  std::vector<Mode> modes;
  std::vector<Mod> mods;
  bool operator==(const Manifest&) const = default;
};

// Strict reading of a whole manifest.json; nothing but white space may follow the object.
json::R<Manifest> read_manifest(std::string_view doc);

// The catalogue as sent to the page: keys in field order, a mode's absent `host` left out,
// other absent values as null, no `body`.
nlohmann::ordered_json catalogue_json(const Manifest& manifest);

}  // namespace tavrin
