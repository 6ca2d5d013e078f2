#include "store/store_file.h"
#include "support/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// Moves an unusable file aside and says so on one line.
void set_aside(const fs::path& path, const std::string& reason) {
  fs::path bak = path;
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

// Makes the rename itself durable. Best effort: the new content is already in place, and some
// file systems refuse to sync a directory.
void sync_directory(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Stored load_store(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) {
    const int code = bytes.error().code;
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
  tmp.replace_extension("json.tmp");
  // On disk before the rename, so that a crash cannot leave an empty launcher.json.
  TAVRIN_TRY(write_file(tmp, stored_pretty(stored), {.sync = true}));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(IoError::last());
  sync_directory(parent);
  return {};
}

}  // namespace tavrin
