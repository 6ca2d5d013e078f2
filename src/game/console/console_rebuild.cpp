#include "game/console/console_rebuild.h"

#include <string>
#include <string_view>
#include <vector>

#include "game/console/log4j_event.h"
#include "support/file_io.h"
#include "support/text.h"

namespace tavrin {
namespace {

bool starts_event(std::string_view line) {
  constexpr std::string_view kStart = "<log4j:Event";
  return trim_start_ws(line).substr(0, kStart.size()) == kStart;
}

}  // namespace

void rebuild_console(Console& console, const std::filesystem::path& game_log) {
  // Not waited on when a pipe stands in its place, and never read past the tail.
  const auto tail = read_foreign_file_tail(game_log, kConsoleLogTail);
  if (!tail) return;
  const std::uint64_t start = tail->offset;
  const std::string text = utf8_lossy(tail->bytes);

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
