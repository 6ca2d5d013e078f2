// Whole-file reads and writes with the operating system's error.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/crypto.h"
#include "support/io_error.h"
#include "support/result.h"
#include "support/unique_fd.h"

namespace tavrin {

Result<std::string, IoError> read_file(const std::filesystem::path& path);

// Reads of a file that another program (the game) writes, without trusting what stands at the
// path: it is opened without blocking, so a FIFO is not waited on, and read only when it is a
// regular file (links followed; anything else is the error EINVAL), never past `limit` bytes.
// The whole file; one longer than `limit` is the error EFBIG.
Result<std::string, IoError> read_foreign_file(const std::filesystem::path& path,
                                               std::size_t limit);
// Its last `limit` bytes by the length it has when opened, and where they start.
struct FileTail {
  std::string bytes;
  std::uint64_t offset = 0;
};
Result<FileTail, IoError> read_foreign_file_tail(const std::filesystem::path& path,
                                                 std::size_t limit);

struct WriteOptions {
  mode_t mode = 0666;      // before the umask, for a new file
  bool no_follow = false;  // refuse to write through a link standing at the path
  bool sync = false;       // on disk before returning (for a later rename)
};

// Writes every byte to the descriptor, again after an interruption. False with errno set.
bool write_all(int fd, std::string_view bytes);

// The digest of the file's content, read in pieces so that a huge file costs no memory.
Result<std::string, IoError> file_digest(const std::filesystem::path& path,
                                         crypto::Hasher::Algorithm algorithm);

// Creates or truncates the file and writes every byte.
Result<void, IoError> write_file(const std::filesystem::path& path, std::string_view bytes,
                                 WriteOptions options = {});

// Copies `from` over `to` through a temporary file beside `to` that is flushed to disk and
// then renamed, so `to` is never seen half-written. The copy has mode 0644 before the umask.
Result<void, IoError> copy_file_replacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to);
// A name of the temporary files of copy_file_replacing ("<name>.<pid>-<n>.tmp"), which a
// process killed mid-copy leaves beside the target.
bool copy_temporary_name(std::string_view file_name);

// A new file at `path`, opened for writing. Whatever stands there (a file left by an
// interrupted write, a link, a pipe) is removed first: never written through, never waited on.
// Something that cannot be removed (a folder) fails the open.
UniqueFd create_fresh_file(const std::filesystem::path& path, mode_t mode = 0666);

// Replaces the file whole, so that a crash at any moment leaves either its old or its new
// content: the bytes go to `temporary` (made fresh by create_fresh_file, beside the target),
// are flushed to disk, and the temporary is renamed over the target; then the folder is flushed
// too. On failure the temporary is removed and the target is untouched.
Result<void, IoError> replace_file(const std::filesystem::path& path,
                                   const std::filesystem::path& temporary, std::string_view bytes,
                                   mode_t mode = 0666);

// Where a replacement stopped: writing or flushing the temporary, setting its mode, renaming it.
enum class ReplaceStep { write, set_mode, rename };
struct ReplaceFailure {
  ReplaceStep step;
  IoError error;
};
// replace_file's steps on a temporary the caller has opened for writing (`temporary_fd`, closed
// here): the bytes, then the mode when `exact_mode` names one (set as is, past the umask), the
// flush, the rename over `path` and the folder's flush. On failure the temporary is removed.
Result<void, ReplaceFailure> replace_file_from(UniqueFd temporary_fd,
                                               const std::filesystem::path& temporary,
                                               const std::filesystem::path& path,
                                               std::string_view bytes,
                                               std::optional<mode_t> exact_mode = std::nullopt);

// Puts the folder `fresh` in the place of the folder `target` (which must exist, possibly
// empty), so that a crash at any moment leaves one of the two whole at `target`: the two names
// are exchanged in one step, and the old folder, now named `fresh`, is removed. Where the file
// system cannot exchange names (or `exchange` is false), the old folder is first renamed to
// `backup` and removed once `fresh` stands at `target`; until then a reader that finds `target`
// missing or empty must look at `backup`. A `backup` left by an interrupted swap is taken care
// of by the next one. Once `fresh` stands at `target` the call succeeds, even when the old
// folder could not be removed.
Result<void, IoError> swap_in_directory(const std::filesystem::path& target,
                                        const std::filesystem::path& fresh,
                                        const std::filesystem::path& backup, bool exchange = true);

// Flushes a folder's entries (a rename in it) to disk. Best effort: the change is already made,
// and some file systems refuse to flush a folder.
void sync_directory(const std::filesystem::path& dir);

}  // namespace tavrin
