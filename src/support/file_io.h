// Whole-file reads and writes with the operating system's error.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/io_error.h"
#include "support/result.h"

namespace tavrin {

Result<std::string, IoError> read_file(const std::filesystem::path& path);

struct WriteOptions {
  mode_t mode = 0666;      // before the umask, for a new file
  bool no_follow = false;  // refuse to write through a link standing at the path
  bool sync = false;       // on disk before returning (for a later rename)
};

// Creates or truncates the file and writes every byte.
Result<void, IoError> write_file(const std::filesystem::path& path, std::string_view bytes,
                                 WriteOptions options = {});

// Copies `from` over `to` through a temporary file beside `to` that is flushed to disk and
// then renamed, so `to` is never seen half-written. The copy has mode 0644 before the umask.
Result<void, IoError> copy_file_replacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

}  // namespace tavrin
