#include "store/store_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace tavrin {

namespace fs = std::filesystem;

namespace {

Result<std::string, IoError> read_all(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(IoError::last());
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      IoError e = IoError::last();
      ::close(fd);
      return fail(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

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

SaveOutcome write_synced(const fs::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(IoError::last());
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      IoError e = IoError::last();
      ::close(fd);
      return fail(e);
    }
    done += static_cast<std::size_t>(n);
  }
  // On disk before the rename, so that a crash cannot leave an empty launcher.json.
  if (::fsync(fd) != 0) {
    IoError e = IoError::last();
    ::close(fd);
    return fail(e);
  }
  if (::close(fd) != 0) return fail(IoError::last());
  return {};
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
  auto bytes = read_all(path);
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
  TAVRIN_TRY(write_synced(tmp, stored_pretty(stored)));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(IoError::last());
  sync_directory(parent);
  return {};
}

}  // namespace tavrin
