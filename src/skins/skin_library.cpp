/*
 * Keeps the player's skins on disk as one image file per id plus an index that lists them. Adding
 * writes the image first and the index second, while removing saves the index first and deletes
 * the image second, so an interruption between the two steps leaves a spare image and not an entry
 * without one. The commands read the index afresh, change it in memory and write it back whole; no
 * state is kept between calls. There is no locking here, so two commands running at once on the
 * same folder could overwrite each other's index.
 */
#include "skins/skin_library.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "skins/skin_image.h"
#include "support/crypto.h"
#include "support/file_io.h"
#include "support/json_fields.h"
#include "support/text.h"

namespace tavrin {
namespace fs = std::filesystem;

namespace {

constexpr const char* kIndexFile = "index.json";

SkinResult<void> create_skins_dir(const fs::path& data_dir) {
  std::error_code ec;
  // A folder that already exists is not an error, so this can run before every write.
  fs::create_directories(skins_dir(data_dir), ec);
  if (ec) return fail(SkinError::io(IoError::from(ec)));
  return {};
}

const json::Record<IndexEntry>& index_entry_record() {
  static const json::Record<IndexEntry> r{
      "IndexEntry",
      {
          json::member("id", json::Presence::Required, &IndexEntry::id),
          json::member("name", json::Presence::Required, &IndexEntry::name),
          json::member("model", json::Presence::Required, &IndexEntry::model),
      },
      json::Forms::ObjectOnly};
  return r;
}

const json::Codec<std::vector<IndexEntry>>& index_codec() {
  static const auto c = json::list_of(index_entry_record().codec());
  return c;
}

// The index as read, and whether a file was there that could not be used.
struct IndexRead {
  std::vector<IndexEntry> entries;
  bool damaged = false;
};

IndexRead read_skin_index(const fs::path& data_dir) {
  auto bytes = read_file(skins_dir(data_dir) / kIndexFile);
  if (!bytes) {
    const int code = bytes.error().code;
    // ENOENT and ENOTDIR mean there is no index yet, which is a normal empty library. Another
    // failure, such as a denied read, means a file may be there with content worth keeping, so it
    // counts as damaged.
    return {{}, code != ENOENT && code != ENOTDIR};
  }
  auto parsed = json::read_document<std::vector<IndexEntry>>(*bytes, index_codec().read);
  if (!parsed) return {{}, true};
  return {std::move(*parsed), false};
}

}  // namespace

fs::path skins_dir(const fs::path& data_dir) { return data_dir / "skins"; }

std::optional<fs::path> skin_file_path(const fs::path& data_dir, std::string_view id) {
  // The id becomes part of a file name, so its form is checked before it is joined to the path.
  if (!is_skin_id(id)) return std::nullopt;
  return skins_dir(data_dir) / (std::string(id) + ".png");
}

std::vector<IndexEntry> load_skin_index(const fs::path& data_dir) {
  return read_skin_index(data_dir).entries;
}

SkinResult<void> save_skin_index(const fs::path& data_dir, const std::vector<IndexEntry>& entries) {
  TAVRIN_TRY(create_skins_dir(data_dir));
  // Replaced whole: a crash during the save must not leave an empty library.
  const fs::path index = skins_dir(data_dir) / kIndexFile;
  fs::path temporary = index;
  // += extends the file name itself, giving index.json.tmp in the same folder; / would have added
  // a path component.
  temporary += ".tmp";
  auto written = replace_file(index, temporary, json::dump_pretty(index_codec().write(entries)));
  if (!written) return fail(SkinError::io(written.error()));
  return {};
}

std::string clean_skin_name(std::string_view name) {
  std::string_view s = trim_end_ws(trim_start_ws(name));
  static constexpr std::string_view kSuffix = ".png";
  // Repeats until no suffix is left: "a.png.png" becomes "a", and ".png" alone becomes empty and
  // ends up as "Skin". The match is case-sensitive.
  while (s.size() >= kSuffix.size() && s.substr(s.size() - kSuffix.size()) == kSuffix)
    s.remove_suffix(kSuffix.size());
  std::size_t end = 0;
  // Counts characters, not bytes, so that a cut does not fall inside a UTF-8 sequence: forty "é"
  // take 80 bytes and are cut at end = 64, after 32 of them. A length of 0 advances by one byte,
  // so the loop moves on regardless.
  for (std::size_t n = 0; end < s.size() && n < 32; ++n) {
    const std::size_t len = utf8_sequence_length(s, end);
    end += len == 0 ? 1 : len;
  }
  s = s.substr(0, end);
  return s.empty() ? std::string("Skin") : std::string(s);
}

std::string png_data_url(std::string_view bytes) {
  return "data:image/png;base64," + crypto::base64_encode(bytes);
}

nlohmann::ordered_json skin_entry_json(const SkinEntry& e) {
  static const json::Record<SkinEntry> record{
      "SkinEntry",
      {
          json::member("id", json::Presence::Required, &SkinEntry::id),
          json::member("name", json::Presence::Required, &SkinEntry::name),
          json::member("model", json::Presence::Required, &SkinEntry::model),
          json::member("texture", json::Presence::Required, &SkinEntry::texture),
      }};
  return record.write(e);
}

std::string serialize_skin_entry(const SkinEntry& e) {
  return json::dump_compact(skin_entry_json(e));
}

SkinResult<SkinEntry> add_skin(const fs::path& data_dir, std::string_view bytes,
                               std::string_view name, const std::string& model) {
  TAVRIN_TRY(check_skin_image(bytes));
  // The id comes from the content, so the same image maps to the same file. It has the form that
  // skin_file_path demands, which is why its result can be dereferenced below.
  const std::string id = skin_id(bytes);
  TAVRIN_TRY(create_skins_dir(data_dir));
  // Replaced whole like the index: an entry may already name this image, and a crash
  // during the write must not leave it cut.
  const fs::path image = *skin_file_path(data_dir, id);
  fs::path temporary = image;
  temporary += ".tmp";
  if (auto w = replace_file(image, temporary, bytes); !w) return fail(SkinError::io(w.error()));

  // Read once the image is in place, so the index does not come to name an image whose write
  // failed.
  IndexRead index = read_skin_index(data_dir);
  if (index.damaged) {
    // Saving below would replace it with the new skin alone: keep the old file for the player.
    const fs::path path = skins_dir(data_dir) / kIndexFile;
    fs::path bak = path;
    bak += ".bak";
    // rename replaces an earlier .bak. If it fails, the command stops before the save and the
    // damaged index stays where it is.
    if (::rename(path.c_str(), bak.c_str()) != 0) return fail(SkinError::io(IoError::last()));
  }
  std::string cleaned = clean_skin_name(name);
  // Adding a known image again replaces its entry: it moves to the end of the list with the new
  // name and model, and the id stays unique.
  std::erase_if(index.entries, [&](const IndexEntry& e) { return e.id == id; });
  index.entries.push_back(IndexEntry{id, cleaned, model});
  TAVRIN_TRY(save_skin_index(data_dir, index.entries));
  return SkinEntry{id, std::move(cleaned), model, png_data_url(bytes)};
}

SkinResult<std::string> rename_skin(const fs::path& data_dir, std::string_view id,
                                    std::string_view name) {
  std::string cleaned = clean_skin_name(name);
  // A damaged index reads as empty here, so no entry matches and nothing is written over it.
  auto entries = load_skin_index(data_dir);
  for (auto& e : entries) {
    if (e.id != id) continue;
    e.name = cleaned;
    TAVRIN_TRY(save_skin_index(data_dir, entries));
    break;
  }
  // The cleaned name is returned even when no entry had this id.
  return cleaned;
}

SkinResult<void> remove_skin(const fs::path& data_dir, std::string_view id) {
  auto entries = load_skin_index(data_dir);
  // An id without an entry is a success and leaves the disk alone, including an image file that
  // may carry that id.
  if (std::erase_if(entries, [&](const IndexEntry& e) { return e.id == id; }) == 0) return {};
  TAVRIN_TRY(save_skin_index(data_dir, entries));
  // An entry whose id is no identifier names no file of ours: only the entry goes.
  const auto file = skin_file_path(data_dir, id);
  if (!file) return {};
  // An image that is already gone is what was asked for, so ENOENT is not a failure.
  if (::unlink(file->c_str()) != 0 && errno != ENOENT) return fail(SkinError::io(IoError::last()));
  return {};
}

}  // namespace tavrin
