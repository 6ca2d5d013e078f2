#include "support/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin {

namespace {

// Closes the descriptor and keeps the error that came first.
IoError close_after(int fd, IoError e) {
  ::close(fd);
  return e;
}

}  // namespace

Result<std::string, IoError> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(IoError::last());
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(close_after(fd, IoError::last()));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<void, IoError> write_file(const std::filesystem::path& path, std::string_view bytes,
                                 WriteOptions options) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (options.no_follow) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags, options.mode);
  if (fd < 0) return fail(IoError::last());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(close_after(fd, n < 0 ? IoError::last() : IoError::from_errno(EIO)));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (options.sync && ::fsync(fd) != 0) return fail(close_after(fd, IoError::last()));
  if (::close(fd) != 0) return fail(IoError::last());
  return {};
}

}  // namespace tavrin
