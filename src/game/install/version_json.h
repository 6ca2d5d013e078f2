// A version JSON of the game and a Fabric loader profile, read into one record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/error.h"
#include "game/install/rules.h"
#include "support/json_reader.h"

namespace tavrin {

// A conditional argument's value: one text, or a list of texts (possibly empty).
struct OneOrMany {
  enum class Kind { One, Many };
  Kind kind = Kind::One;
  std::vector<std::string> texts;  // exactly one for One
  bool operator==(const OneOrMany&) const = default;
};

struct PlainArgument {
  std::string text;
  bool operator==(const PlainArgument&) const = default;
};

struct ConditionalArgument {
  std::vector<Rule> rules;
  OneOrMany value;
  bool operator==(const ConditionalArgument&) const = default;
};

// Told apart by the JSON value: a string is plain, an object conditional.
using Argument = std::variant<PlainArgument, ConditionalArgument>;

struct Arguments {
  std::vector<Argument> game;
  std::vector<Argument> jvm;
  bool operator==(const Arguments&) const = default;
};

struct Artifact {
  std::optional<std::string> path;
  std::string url;
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  bool operator==(const Artifact&) const = default;
};

struct LibraryDownloads {
  std::optional<Artifact> artifact;
  bool operator==(const LibraryDownloads&) const = default;
};

struct Library {
  std::string name;                           // Maven coordinate
  std::optional<LibraryDownloads> downloads;  // version JSON form
  std::optional<std::string> url;             // Fabric form: repository base
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  std::vector<Rule> rules;
  bool operator==(const Library&) const = default;
};

struct VersionDownloads {
  Artifact client;
  bool operator==(const VersionDownloads&) const = default;
};

struct AssetIndexRef {
  std::string id;
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
  bool operator==(const AssetIndexRef&) const = default;
};

struct JavaVersion {
  std::string component;
  bool operator==(const JavaVersion&) const = default;
};

struct LoggingFile {
  std::string id;
  std::string url;
  std::string sha1;
  std::uint64_t size = 0;
  bool operator==(const LoggingFile&) const = default;
};

struct LoggingClient {
  std::string argument;  // holds "${path}"
  LoggingFile file;
  bool operator==(const LoggingClient&) const = default;
};

struct Logging {
  std::optional<LoggingClient> client;
  bool operator==(const Logging&) const = default;
};

struct VersionJson {
  std::string id;
  std::optional<std::string> main_class;
  Arguments arguments;
  std::vector<Library> libraries;
  std::optional<AssetIndexRef> asset_index;
  std::optional<VersionDownloads> downloads;
  std::optional<JavaVersion> java_version;
  std::optional<Logging> logging;
  std::optional<std::string> type;
  bool operator==(const VersionJson&) const = default;
};

json::Status read_argument(json::Reader& r, Argument& out);
json::Status read_one_or_many(json::Reader& r, OneOrMany& out);
json::Status read_version_json_record(json::Reader& r, VersionJson& out);

// Decodes a whole document; only white space may follow it.
json::R<VersionJson> decode_version_json(std::string_view doc);

// Reads and decodes a version JSON or Fabric profile file: Io when it cannot be read, Json
// when it does not decode. Blocking: callers run it off the main thread.
Outcome<VersionJson> read_version_json(const std::filesystem::path& path);

}  // namespace tavrin
