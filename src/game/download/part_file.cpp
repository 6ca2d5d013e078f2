/*
 * Prepares the disk for a download attempt, making missing folders from the outermost inwards and
 * leaving the cause of a failure in errno.
 */
#include "game/download/part_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "support/file_io.h"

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
  // For "a/b/c" with only "a" present, this call makes "a/b" first. A slash at 0 means the parent
  // is the root, which ends the recursion.
  if (slash != std::string::npos && slash != 0 && !make_folders(dir.substr(0, slash))) return false;
  if (::mkdir(dir.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  // Made meanwhile, or something else stands there.
  if (::stat(dir.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

int create_part(const std::string& part) { return create_fresh_file(part).release(); }

}  // namespace tavrin
