/*
 * Reads, writes, copies and swaps files and folders with plain system calls, handing failures back
 * as error values. Readers work through a 64 KiB buffer, and those for foreign files share one
 * guarded open and one bounded read. Replacements follow a fixed order: write a temporary, flush
 * it, close it, rename it over the target, so the target's name never leads to partial content.
 * The error is captured before any clean-up, since closing or unlinking may change errno. Folder
 * swaps use one atomic exchange where possible and two renames with a backup elsewhere.
 */
#include "support/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace tavrin {

namespace {

// Closes the descriptor and keeps the error that came first.
IoError close_after(int fd, IoError e) {
  ::close(fd);
  return e;
}

}  // namespace

// Reads until end of file without asking for the size first, so it also works where the reported
// size is 0, as under /proc. The result has no upper bound.
Result<std::string, IoError> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(IoError::last());
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::last());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

namespace {

// Opened without blocking and kept only when it is a regular file; its length in `size`.
Result<UniqueFd, IoError> open_foreign(const std::filesystem::path& path, std::uint64_t& size) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail(IoError::last());
  struct stat st {};
  // Asked of the open descriptor, not the path: the file checked is the one read later, even if
  // the path is replaced in between.
  if (::fstat(fd.get(), &st) != 0) return fail(IoError::last());
  if (!S_ISREG(st.st_mode)) return fail(IoError::from_errno(EINVAL));
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

// At most `limit` bytes from where the descriptor stands, even when the file grows meanwhile.
Result<std::string, IoError> read_at_most(int fd, std::size_t limit) {
  std::string data;
  char buf[1 << 16];
  while (data.size() < limit) {
    // The last read is cut to what is left: with a limit of 100001 bytes, a full buffer of 65536
    // is followed by a request for 34465.
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - data.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(IoError::last());
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

}  // namespace

Result<std::string, IoError> read_foreign_file(const std::filesystem::path& path,
                                               std::size_t limit) {
  std::uint64_t size = 0;
  auto fd = open_foreign(path, size);
  if (!fd) return fail(std::move(fd).error());
  // The extra byte tells a file of exactly the limit from a longer one, without relying on the
  // reported size. With a limit of 10, a 10-byte file passes, while a 12-byte file yields 11 bytes
  // and is refused.
  auto data = read_at_most(fd->get(), limit + 1);
  if (!data) return fail(std::move(data).error());
  if (data->size() > limit) return fail(IoError::from_errno(EFBIG));
  return std::move(*data);
}

Result<FileTail, IoError> read_foreign_file_tail(const std::filesystem::path& path,
                                                 std::size_t limit) {
  std::uint64_t size = 0;
  auto fd = open_foreign(path, size);
  if (!fd) return fail(std::move(fd).error());
  FileTail tail;
  // The comparison keeps the unsigned subtraction from wrapping: 100 bytes with a limit of 30
  // start at 70, 20 bytes start at 0.
  tail.offset = size > limit ? size - limit : 0;
  if (::lseek(fd->get(), static_cast<off_t>(tail.offset), SEEK_SET) < 0)
    return fail(IoError::last());
  // The start is fixed by now, so a file that grows still gives the bytes from that offset, and
  // one that shrinks gives fewer or none.
  auto data = read_at_most(fd->get(), limit);
  if (!data) return fail(std::move(data).error());
  tail.bytes = std::move(*data);
  return tail;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write of nothing sets no errno. EIO gives the caller an error to report, and returning
    // avoids looping forever.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    // A write may take only part of the bytes; the next turn continues with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The result is the raw digest, not its hexadecimal text.
Result<std::string, IoError> file_digest(const std::filesystem::path& path,
                                         crypto::Hasher::Algorithm algorithm) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(IoError::last());
  crypto::Hasher hasher(algorithm);
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(IoError::last());
    if (n == 0) break;
    hasher.update(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  return hasher.finish();
}

// Writes in place: a failure after the open leaves the file truncated or partly written. Use
// replace_file where the old content must survive.
Result<void, IoError> write_file(const std::filesystem::path& path, std::string_view bytes,
                                 WriteOptions options) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (options.no_follow) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags, options.mode);
  if (fd < 0) return fail(IoError::last());
  // The error is read while the argument is built, before close_after closes the descriptor.
  if (!write_all(fd, bytes)) return fail(close_after(fd, IoError::last()));
  if (options.sync && ::fsync(fd) != 0) return fail(close_after(fd, IoError::last()));
  // Some file systems report a delayed write error only at close, so its result counts.
  if (::close(fd) != 0) return fail(IoError::last());
  return {};
}

Result<void, IoError> copy_file_replacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  // Keeps apart the temporaries of threads copying to the same target, as the process id does for
  // processes. In process 812 the first copy onto "a.jar" goes through "a.jar.812-0.tmp".
  static std::atomic<unsigned> counter{0};
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(IoError::last());
  std::filesystem::path tmp = to;
  tmp += "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
  // O_EXCL makes a leftover with the same name an error instead of writing into it.
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return fail(close_after(in, IoError::last()));
  // Only for failures while both descriptors are open; the later steps clean up themselves, so
  // that no descriptor is closed twice.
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
    if (!write_all(out, std::string_view(buf, static_cast<std::size_t>(n))))
      return give_up(IoError::last());
  }
  // The content must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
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

// Strips the name from its end, on its own copy of the view: "a.jar.812-0.tmp" loses ".tmp", then
// "-0", then ".812", and "a.jar" is left. Something must remain, so ".812-0.tmp" is refused.
bool copy_temporary_name(std::string_view name) {
  constexpr std::string_view kTmp = ".tmp";
  if (!name.ends_with(kTmp)) return false;
  name.remove_suffix(kTmp.size());
  auto digits_before = [&name](char stop) {
    std::size_t n = 0;
    while (n < name.size() && name[name.size() - 1 - n] >= '0' && name[name.size() - 1 - n] <= '9')
      ++n;
    // Needs at least one digit and a character before the digits; the test against the size keeps
    // the index from wrapping when the name is all digits.
    if (n == 0 || n == name.size() || name[name.size() - 1 - n] != stop) return false;
    name.remove_suffix(n + 1);
    return true;
  };
  return digits_before('-') && digits_before('.') && !name.empty();
}

UniqueFd create_fresh_file(const std::filesystem::path& path, mode_t mode) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(::open(path.c_str(), kFlags, mode));
  if (fd || errno != EEXIST) return fd;
  // ENOENT means that someone else removed the entry first, which serves as well. Any other
  // failure returns the empty descriptor, and replace_file takes the reason from errno.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fd;
  // Put back meanwhile, this fails again: nothing is written where another wrote.
  fd.reset(::open(path.c_str(), kFlags, mode));
  return fd;
}

Result<void, IoError> replace_file(const std::filesystem::path& path,
                                   const std::filesystem::path& temporary, std::string_view bytes,
                                   mode_t mode) {
  UniqueFd fd = create_fresh_file(temporary, mode);
  if (!fd) return fail(IoError::last());
  // Ownership of the descriptor passes on, and with it the duty to remove the temporary on
  // failure. Only the error is kept of the failure, not the step.
  auto replaced = replace_file_from(std::move(fd), temporary, path, bytes);
  if (!replaced) return fail(std::move(replaced.error().error));
  return {};
}

Result<void, ReplaceFailure> replace_file_from(UniqueFd temporary_fd,
                                               const std::filesystem::path& temporary,
                                               const std::filesystem::path& path,
                                               std::string_view bytes,
                                               std::optional<mode_t> exact_mode) {
  // The error is passed in already captured, so closing and unlinking cannot alter it. After the
  // explicit close below, the descriptor is released and the reset has nothing to close.
  auto abandon = [&](ReplaceStep step, IoError e) {
    temporary_fd.reset();
    ::unlink(temporary.c_str());
    return fail(ReplaceFailure{step, std::move(e)});
  };
  const int fd = temporary_fd.get();
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return abandon(ReplaceStep::write, n < 0 ? IoError::last() : IoError::from_errno(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // The mode given at open was cut by the umask, which fchmod ignores. Done before the flush and
  // the rename, so the target never appears with another mode.
  if (exact_mode && ::fchmod(fd, *exact_mode) != 0)
    return abandon(ReplaceStep::set_mode, IoError::last());
  if (::fsync(fd) != 0) return abandon(ReplaceStep::write, IoError::last());
  // release gives up ownership first: close can then be checked, and no destructor closes the same
  // number again.
  if (::close(temporary_fd.release()) != 0) return abandon(ReplaceStep::write, IoError::last());
  if (::rename(temporary.c_str(), path.c_str()) != 0)
    return abandon(ReplaceStep::rename, IoError::last());
  // The rename has already happened, so this flush cannot turn the result into a failure.
  sync_directory(path.parent_path());
  return {};
}

namespace {

Result<void, IoError> rename_path(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(IoError::last());
  return {};
}

// A path that does not exist is no error for remove_all, so this succeeds when there is nothing to
// remove.
Result<void, IoError> remove_tree(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
  if (ec) return fail(IoError::from(ec));
  return {};
}

// Once the fresh folder stands at the target, the old one is only in the way: a failure to
// remove it is left for the next swap.
void discard_tree(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
}

}  // namespace

Result<void, IoError> swap_in_directory(const std::filesystem::path& target,
                                        const std::filesystem::path& fresh,
                                        const std::filesystem::path& backup, bool exchange) {
  const std::filesystem::path parent = target.parent_path();
  if (exchange) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      sync_directory(parent);
      // After the exchange this name holds the old folder.
      discard_tree(fresh);
      discard_tree(backup);  // left by an earlier swap of the other kind
      return {};
    }
    // These errors mean that the kernel or file system cannot exchange names, so the two renames
    // below take over. Any other error is returned with both folders still in place.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(IoError::last());
  }
  std::error_code ec;
  if (std::filesystem::exists(backup, ec)) {
    // An earlier swap stopped between its two renames: with nothing at the target (no folder,
    // or an empty one), the backup is the last whole folder and stays until the fresh one is
    // in place.
    if (!std::filesystem::exists(target, ec)) {
      // exists also answers false when it could not tell; only a clean "no" may count as a missing
      // target.
      if (ec) return fail(IoError::from(ec));
    } else if (std::filesystem::is_empty(target, ec) && !ec) {
      // Once the empty folder is gone, the rename to the backup below is skipped. Left in place,
      // it would be renamed onto the backup, which fails when that folder has content.
      TAVRIN_TRY(remove_tree(target));
    } else {
      TAVRIN_TRY(remove_tree(backup));
    }
  }
  // Skipped when an interrupted swap left nothing at the target: the old backup then stays until
  // the fresh folder has taken its place.
  if (std::filesystem::exists(target, ec)) TAVRIN_TRY(rename_path(target, backup));
  // If this fails, the old folder is still whole under the backup name, where the next call finds
  // it.
  TAVRIN_TRY(rename_path(fresh, target));
  sync_directory(parent);
  // Comes after the flush of the parent, so the last old copy is not deleted before the renames
  // have been sent to disk.
  discard_tree(backup);
  return {};
}

void sync_directory(const std::filesystem::path& dir) {
  // The parent path of a bare file name is empty, which open would refuse; "." names the same
  // folder.
  const UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

}  // namespace tavrin
