#include "game/download/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin {

bool make_folders(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT) return false;
  std::size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash != 0 && !make_folders(dir.substr(0, slash))) return false;
  if (::mkdir(dir.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  // Made meanwhile, or something else stands there.
  if (::stat(dir.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

int create_part(const std::string& part) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(part.c_str(), kFlags, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) return -1;
  return ::open(part.c_str(), kFlags, 0666);
}

}  // namespace tavrin
