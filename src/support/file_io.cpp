#include "support/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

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

Result<void, IoError> copy_file_replacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  static std::atomic<unsigned> counter{0};
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(IoError::last());
  std::filesystem::path tmp = to;
  tmp += "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return fail(close_after(in, IoError::last()));
  auto give_up = [&](IoError e) {
    ::close(in);
    ::close(out);
    ::unlink(tmp.c_str());
    return fail(std::move(e));
  };
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(IoError::last());
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return give_up(w < 0 ? IoError::last() : IoError::from_errno(EIO));
      done += w;
    }
  }
  if (::fsync(out) != 0) return give_up(IoError::last());
  ::close(in);
  if (::close(out) != 0) {
    IoError e = IoError::last();
    ::unlink(tmp.c_str());
    return fail(e);
  }
  if (::rename(tmp.c_str(), to.c_str()) != 0) {
    IoError e = IoError::last();
    ::unlink(tmp.c_str());
    return fail(e);
  }
  return {};
}

}  // namespace tavrin
