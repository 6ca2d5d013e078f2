#include "game/mods/jar_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "game/mods/mod_file_name.h"
#include "support/file_io.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoteSuffix = ".replacing";
// A note holds one file name, at most 200 bytes.
constexpr std::size_t kMaxNoteBytes = 1024;

// The note's text; nothing when it is no regular file or longer than a note. Opened without
// blocking, so that a pipe in its place holds nothing up.
std::optional<std::string> read_note(const fs::path& note) {
  const int fd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.emplace();
    char buf[kMaxNoteBytes + 1];
    while (text && text->size() <= kMaxNoteBytes) {
      const ssize_t n = ::read(fd, buf, sizeof buf - text->size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) text.reset();
      if (n <= 0) break;
      text->append(buf, static_cast<std::size_t>(n));
    }
    if (text && text->size() > kMaxNoteBytes) text.reset();
  }
  ::close(fd);
  return text;
}

bool regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);  // follows links, as listing does
}

}  // namespace

fs::path replacement_note(const fs::path& folder, const std::string& new_name) {
  return folder / ("." + new_name + std::string(kNoteSuffix));
}

Result<void, IoError> begin_replacement(const fs::path& folder, const std::string& old_name,
                                        const std::string& new_name) {
  TAVRIN_TRY(
      write_file(replacement_note(folder, new_name), old_name, {.no_follow = true, .sync = true}));
  // The note must be on disk before the new file can be.
  sync_directory(folder);
  return {};
}

void end_replacement(const fs::path& folder, const std::string& new_name) {
  ::unlink(replacement_note(folder, new_name).c_str());
}

void finish_replacements(const fs::path& folder) {
  std::vector<std::string> notes;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name.size() > 1 + kNoteSuffix.size() && name.front() == '.' && name.ends_with(kNoteSuffix))
      notes.push_back(name.substr(1, name.size() - 1 - kNoteSuffix.size()));
  }
  for (const std::string& new_name : notes) {
    if (!valid_mod_file_name(new_name)) continue;  // some other file of that shape
    const fs::path note = replacement_note(folder, new_name);
    const auto old_name = read_note(note);
    if (old_name && valid_mod_file_name(*old_name) && *old_name != new_name &&
        regular_file(folder / new_name)) {
      // The new jar arrived: the old one was about to go.
      if (::unlink((folder / *old_name).c_str()) != 0 && errno != ENOENT) continue;
    }
    ::unlink(note.c_str());
  }
}

}  // namespace tavrin
