/*
 * Decodes version documents into VersionJson, from the file's bytes down to each nested record. A
 * record reader pairs JSON keys with struct members in a static table and hands it to the shared
 * record code; nested records name their own reader in that table. Values that may take several
 * shapes go another way: their raw bytes are taken from the main reader and decoded by a second
 * one, which picks the shape from the first token. What a document may leave out is settled here,
 * while the installer decides what to do when an optional part is missing.
 */
#include "game/install/version_json.h"

#include "support/file_io.h"
#include "support/json_fields.h"

namespace tavrin {

namespace {

using json::Field;
using json::Presence;
using json::R;
using json::Reader;
using json::Status;

// Shared by the single-argument reader and the list reader, so both report a bad argument in the
// same words.
constexpr const char* kNoArgumentForm = "data did not match any variant of untagged enum Argument";

// Untagged values are decided on the whole value: a fresh reader over its bytes tries the form,
// and any failure of that reading becomes the untagged message, placed after the value.
Status read_conditional(Reader& r, ConditionalArgument& out) {
  static const std::vector<Field<ConditionalArgument>> fields = {
      json::field("rules", Presence::Required, &ConditionalArgument::rules, read_rules),
      json::field("value", Presence::Required, &ConditionalArgument::value, read_one_or_many),
  };
  // Only an object can be a conditional argument, so the array form of a record is turned off.
  return json::read_record(r, "ConditionalArgument", fields, out, /*allow_array_form=*/false);
}

// Peeking chooses the form before anything is read. A string gives One with a single text, and []
// gives Many with no texts; a number, an object or null matches neither form.
bool decode_one_or_many(std::string_view raw, OneOrMany& out) {
  Reader sub(raw);
  auto tok = sub.peek();
  if (!tok) return false;
  if (*tok == Reader::Token::String) {
    auto s = sub.string();
    if (!s) return false;
    out = OneOrMany{OneOrMany::Kind::One, {std::move(*s)}};
    return true;
  }
  if (*tok != Reader::Token::Array) return false;
  // The list is built aside and moved over at the end, so a bad element leaves `out` as it was.
  OneOrMany many{OneOrMany::Kind::Many, {}};
  if (!json::read_string_list(sub, many.texts)) return false;
  out = std::move(many);
  return true;
}

// "--demo" becomes a PlainArgument, while {"rules": [], "value": ["--width", "800"]} becomes a
// ConditionalArgument whose value is Many with two texts. Other kinds of value are refused.
bool decode_argument(std::string_view raw, Argument& out) {
  Reader sub(raw);
  auto tok = sub.peek();
  if (!tok) return false;
  if (*tok == Reader::Token::String) {
    auto s = sub.string();
    if (!s) return false;
    out = PlainArgument{std::move(*s)};
    return true;
  }
  if (*tok != Reader::Token::Object) return false;
  ConditionalArgument c;
  // The detailed error is dropped here; the callers report the untagged message instead.
  if (!read_conditional(sub, c)) return false;
  out = std::move(c);
  return true;
}

// One untagged value, decided on its bytes by `decode`; `no_form` is the message otherwise.
template <class T>
Status read_untagged(Reader& r, T& out, bool (*decode)(std::string_view, T&), const char* no_form) {
  auto raw = r.raw_value();
  // A failure to take the raw value keeps its own error. The `no_form` message is for a value that
  // was taken whole but fits no form.
  if (!raw) return fail(std::move(raw).error());
  if (!decode(*raw, out)) return fail(r.error(no_form));
  return {};
}

// Lists of arguments: a failed element closes the list before the message is placed.
Status read_argument_list(Reader& r, std::vector<Argument>& out) {
  // Clearing first makes the result hold this list's elements alone, whatever `out` held before.
  out.clear();
  TAVRIN_TRY(r.begin_array());
  for (;;) {
    auto more = r.next_element();
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
    // Taking the element whole moves the outer reader past it even if its content is then refused,
    // which is what allows the list to be closed before the error is made.
    auto raw = r.raw_value();
    if (!raw) return fail(std::move(raw).error());
    Argument arg;
    // The result of closing the array is discarded, so the caller gets the untagged message
    // whatever follows the bad element.
    if (!decode_argument(*raw, arg)) {
      (void)r.end_array();
      return fail(r.error(kNoArgumentForm));
    }
    out.push_back(std::move(arg));
  }
  return r.end_array();
}

Status read_arguments(Reader& r, Arguments& out) {
  static const std::vector<Field<Arguments>> fields = {
      json::field("game", Presence::Defaulted, &Arguments::game, read_argument_list),
      json::field("jvm", Presence::Defaulted, &Arguments::jvm, read_argument_list),
  };
  return json::read_record(r, "Arguments", fields, out);
}

// Only the url is required. For a library, library_jobs builds a missing path from the Maven
// coordinate and fetches a missing sha1 from beside the file.
Status read_artifact(Reader& r, Artifact& out) {
  static const std::vector<Field<Artifact>> fields = {
      json::member("path", Presence::Optional, &Artifact::path),
      json::member("url", Presence::Required, &Artifact::url),
      json::member("sha1", Presence::Optional, &Artifact::sha1),
      json::member("size", Presence::Optional, &Artifact::size),
  };
  return json::read_record(r, "Artifact", fields, out);
}

// Without an artifact, library_jobs falls back to the library's own url, and skips the library if
// that is missing too.
Status read_library_downloads(Reader& r, LibraryDownloads& out) {
  static const std::vector<Field<LibraryDownloads>> fields = {
      json::field("artifact", Presence::Optional, &LibraryDownloads::artifact,
                  json::read_opt<Artifact, read_artifact>),
  };
  return json::read_record(r, "LibraryDownloads", fields, out);
}

// Both library forms share this table, and nothing here demands that either be present. Missing
// rules leave an empty list, which rules_allow accepts.
Status read_library(Reader& r, Library& out) {
  static const std::vector<Field<Library>> fields = {
      json::member("name", Presence::Required, &Library::name),
      json::field("downloads", Presence::Optional, &Library::downloads,
                  json::read_opt<LibraryDownloads, read_library_downloads>),
      json::member("url", Presence::Optional, &Library::url),
      json::member("sha1", Presence::Optional, &Library::sha1),
      json::member("size", Presence::Optional, &Library::size),
      json::field("rules", Presence::Defaulted, &Library::rules, read_rules),
  };
  return json::read_record(r, "Library", fields, out);
}

Status read_libraries(Reader& r, std::vector<Library>& out) {
  return json::read_list(r, out, read_library);
}

// The client is required once "downloads" is present. A document without "downloads" still
// decodes, and install_game then fails for the vanilla version.
Status read_version_downloads(Reader& r, VersionDownloads& out) {
  static const std::vector<Field<VersionDownloads>> fields = {
      json::field("client", Presence::Required, &VersionDownloads::client, read_artifact),
  };
  return json::read_record(r, "VersionDownloads", fields, out);
}

// A file the version names with its id, address, SHA-1 and size, all required.
template <class T>
Status read_file_ref(Reader& r, std::string_view record_name, T& out) {
  // Each T gets its own static table, so the member pointers of AssetIndexRef and LoggingFile stay
  // apart.
  static const std::vector<Field<T>> fields = {
      json::member("id", Presence::Required, &T::id),
      json::member("url", Presence::Required, &T::url),
      json::member("sha1", Presence::Required, &T::sha1),
      json::member("size", Presence::Required, &T::size),
  };
  return json::read_record(r, record_name, fields, out);
}

Status read_asset_index_ref(Reader& r, AssetIndexRef& out) {
  return read_file_ref(r, "AssetIndexRef", out);
}

// A present "javaVersion" must name its component; install_game uses kDefaultJavaComponent only
// when the whole object is missing.
Status read_java_version(Reader& r, JavaVersion& out) {
  static const std::vector<Field<JavaVersion>> fields = {
      json::member("component", Presence::Required, &JavaVersion::component),
  };
  return json::read_record(r, "JavaVersion", fields, out);
}

Status read_logging_file(Reader& r, LoggingFile& out) {
  return read_file_ref(r, "LoggingFile", out);
}

// Both parts are required because install_game puts the local path of the file into the argument.
Status read_logging_client(Reader& r, LoggingClient& out) {
  static const std::vector<Field<LoggingClient>> fields = {
      json::member("argument", Presence::Required, &LoggingClient::argument),
      json::field("file", Presence::Required, &LoggingClient::file, read_logging_file),
  };
  return json::read_record(r, "LoggingClient", fields, out);
}

Status read_logging(Reader& r, Logging& out) {
  static const std::vector<Field<Logging>> fields = {
      json::field("client", Presence::Optional, &Logging::client,
                  json::read_opt<LoggingClient, read_logging_client>),
  };
  return json::read_record(r, "Logging", fields, out);
}

}  // namespace

// Also serves as the reader for the "value" field of a conditional argument. There its message is
// not seen, because decode_argument turns the failure into false.
Status read_one_or_many(Reader& r, OneOrMany& out) {
  return read_untagged(r, out, decode_one_or_many,
                       "data did not match any variant of untagged enum OneOrMany");
}

Status read_argument(Reader& r, Argument& out) {
  return read_untagged(r, out, decode_argument, kNoArgumentForm);
}

// One table serves the game's JSON and the Fabric profile, so only the id is required. Parts that
// just one of them needs are checked where they are used.
Status read_version_json_record(Reader& r, VersionJson& out) {
  static const std::vector<Field<VersionJson>> fields = {
      json::member("id", Presence::Required, &VersionJson::id),
      json::member("mainClass", Presence::Optional, &VersionJson::main_class),
      json::field("arguments", Presence::Defaulted, &VersionJson::arguments, read_arguments),
      json::field("libraries", Presence::Defaulted, &VersionJson::libraries, read_libraries),
      json::field("assetIndex", Presence::Optional, &VersionJson::asset_index,
                  json::read_opt<AssetIndexRef, read_asset_index_ref>),
      json::field("downloads", Presence::Optional, &VersionJson::downloads,
                  json::read_opt<VersionDownloads, read_version_downloads>),
      json::field("javaVersion", Presence::Optional, &VersionJson::java_version,
                  json::read_opt<JavaVersion, read_java_version>),
      json::field("logging", Presence::Optional, &VersionJson::logging,
                  json::read_opt<Logging, read_logging>),
      json::member("type", Presence::Optional, &VersionJson::type),
  };
  return json::read_record(r, "VersionJson", fields, out);
}

R<VersionJson> decode_version_json(std::string_view doc) {
  return json::read_document<VersionJson>(doc, read_version_json_record);
}

// The record owns its strings, so it stays valid after `bytes` is gone.
Outcome<VersionJson> read_version_json(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return fail(Error::io(bytes.error()));
  auto v = decode_version_json(*bytes);
  if (!v) return fail(Error::json(v.error().text()));
  return std::move(*v);
}

}  // namespace tavrin
