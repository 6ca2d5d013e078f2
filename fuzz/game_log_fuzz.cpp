// The game's standard output, line by line, through the console's parser; every entry is
// then written as the console's reply does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/console/console.h"
#include "game/console/log4j_event.h"
#include "support/json_reader.h"

namespace {

void write(const tavrin::ConsoleEntry& e) {
  (void)tavrin::json::dump_compact(tavrin::console_entry_json(e));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  tavrin::PendingEvent pending;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (auto e = tavrin::feed_stdout_line(pending, line)) write(*e);
  }
  if (auto e = tavrin::parse_log4j_event(pending)) write(*e);
  if (pending) __builtin_trap();  // the flush always takes the pending event
  return 0;
}
