#include "game/console/console_rebuild.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/console/log4j_event.h"
#include "support/process.h"
#include "support/text.h"

namespace tavrin {
namespace {

// At most `limit` bytes from `offset` on, or nothing when seeking or reading fails. The limit
// holds even when the file grows while it is read, or never ends.
std::optional<std::string> read_from(int fd, off_t offset, std::size_t limit) {
  if (::lseek(fd, offset, SEEK_SET) < 0) return std::nullopt;
  std::string data;
  char buf[65536];
  while (data.size() < limit) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - data.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

bool starts_event(std::string_view line) {
  constexpr std::string_view kStart = "<log4j:Event";
  return trim_start_ws(line).substr(0, kStart.size()) == kStart;
}

}  // namespace

void rebuild_console(Console& console, const std::filesystem::path& game_log) {
  // Non-blocking, so that a pipe in its place cannot hold up the start.
  UniqueFd fd(::open(game_log.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return;
  struct stat st {};
  const std::uint64_t length =
      ::fstat(fd.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  const std::uint64_t start = length > kConsoleLogTail ? length - kConsoleLogTail : 0;
  const auto bytes = read_from(fd.get(), static_cast<off_t>(start), kConsoleLogTail);
  if (!bytes) return;
  const std::string text = utf8_lossy(*bytes);

  // Lines at "\n", a carriage return before it removed, no empty line after a final "\n".
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl == std::string_view::npos) {
      rest = {};
    } else {
      rest.remove_prefix(nl + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    lines.push_back(line);
  }

  std::size_t first = 0;
  if (start != 0) {
    // The cut may fall inside an event: begin at the first event start after it.
    while (first < lines.size() && !starts_event(lines[first])) ++first;
  }
  PendingEvent pending;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (auto e = feed_stdout_line(pending, lines[i])) push_entry(console, std::move(*e));
  }
  if (auto e = parse_log4j_event(pending)) push_entry(console, std::move(*e));
}

}  // namespace tavrin
