/*
 * Loads the record at start and writes it back whole. Loading always yields a usable record, and a
 * file it cannot use is renamed first, because the next save would otherwise overwrite it with
 * defaults.
 */
#include "store/store_file.h"
#include "support/file_io.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// Moves an unusable file aside and says so on one line.
void set_aside(const fs::path& path, const std::string& reason) {
  fs::path bak = path;
  // Appended, not substituted: launcher.json becomes launcher.json.bak.
  bak += ".bak";
  std::string line;
  if (::rename(path.c_str(), bak.c_str()) == 0) {
    line = "[store] " + path.string() + " inutilisable (" + reason +
           "), réglages par défaut ; ancien fichier conservé dans " + bak.string() + "\n";
  } else {
    line = "[store] " + path.string() + " inutilisable (" + reason +
           "), réglages par défaut ; impossible de le mettre de côté : " + IoError::last().text() +
           "\n";
  }
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

Stored load_store(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) {
    const int code = bytes.error().code;
    // ENOTDIR means that a parent in the path is not a directory, so, as with ENOENT, there is no
    // file to move aside.
    if (code != ENOENT && code != ENOTDIR) set_aside(path, bytes.error().text());
    return Stored{};
  }
  auto parsed = parse_stored(*bytes);
  if (!parsed) {
    set_aside(path, parsed.error().text());
    return Stored{};
  }
  return std::move(*parsed);
}

SaveOutcome save_store(const Stored& stored, const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(IoError::from(ec));
  }
  fs::path tmp = path;
  // The extension is replaced, so launcher.json gives launcher.json.tmp in the same folder, which
  // keeps the rename within one directory.
  tmp.replace_extension("json.tmp");
  // On disk before the rename, so that a crash cannot leave an empty launcher.json.
  return replace_file(path, tmp, stored_pretty(stored));
}

}  // namespace tavrin
