// The in-app console: the game's output as numbered entries, the launch counter and the
// running flag (the only record that a game is running).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrin {

enum class LogLevel { Info, Warn, Error };
const char* log_level_name(LogLevel level);  // "info", "warn", "error"

struct ConsoleEntry {
  std::uint64_t id = 0;
  std::optional<std::int64_t> time;  // milliseconds since the Unix epoch
  LogLevel level = LogLevel::Info;
  std::optional<std::string> thread;
  std::optional<std::string> logger;
  std::string message;
  std::optional<std::string> throwable;
  bool operator==(const ConsoleEntry&) const = default;
};

// A line with nothing but its text and level.
ConsoleEntry plain_entry(std::string message, LogLevel level = LogLevel::Info);

// The reply of `game_console`.
struct ConsoleBatch {
  std::uint64_t session = 0;
  bool running = false;
  std::vector<ConsoleEntry> entries;
};

// The console is bounded in entries and in bytes: a game that writes without end cannot make
// the launcher hold its output, nor the page receive it in one reply.
inline constexpr std::size_t kConsoleCapacity = 10000;
// Text (message, throwable, logger and thread) of all entries together; the oldest go first.
inline constexpr std::size_t kConsoleTextBytes = std::size_t{64} << 20;
// Text of one entry; past it the rest of a text is replaced by kCutMark.
inline constexpr std::size_t kEntryTextBytes = std::size_t{64} << 10;
// Of that, the most its thread and its logger take, each: a long message must not leave a line
// without the names that tell where it comes from.
inline constexpr std::size_t kEntryNameBytes = std::size_t{1} << 10;
inline constexpr std::string_view kCutMark = " […]";
// The JSON of one `game_console` reply; the entries past it follow at the next poll.
inline constexpr std::size_t kConsoleReplyBytes = std::size_t{4} << 20;

class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

 private:
  friend void push_entry(Console&, ConsoleEntry);
  friend void begin_session(Console&);
  friend ConsoleBatch console_entries_after(const Console&, std::uint64_t);
  friend void clear_console(Console&);
  friend void set_console_running(Console&, bool);
  friend bool console_running(const Console&);
  friend std::uint64_t console_last_id(const Console&);
  friend std::size_t console_text_bytes(const Console&);
  class Lock;
  struct Held {
    ConsoleEntry entry;
    std::size_t text_bytes;   // of its texts
    std::size_t reply_bytes;  // at most, of its JSON in a reply
  };

  mutable std::mutex mutex_;
  mutable bool broken_ = false;  // a holder ended abnormally
  std::deque<Held> entries_;
  std::size_t text_bytes_ = 0;
  std::uint64_t session_ = 0;
  std::uint64_t last_id_ = 0;
  bool running_ = false;
};

// Gives the entry the next id (its own id is ignored), cuts its text to kEntryTextBytes (its
// thread and logger first, each to kEntryNameBytes; then its message, then its throwable, to
// what is left) and drops the oldest entries until both bounds hold.
void push_entry(Console& console, ConsoleEntry entry);
// A new launch: next session number, running, no entries; ids go on from the last one.
void begin_session(Console& console);
// Copies of the entries with an id above `after`, oldest first, as many as keep the reply's
// JSON within kConsoleReplyBytes (always one at least), with the session and running flag.
ConsoleBatch console_entries_after(const Console& console, std::uint64_t after);
// Removes every entry; counters and the running flag stay.
void clear_console(Console& console);
void set_console_running(Console& console, bool running);
bool console_running(const Console& console);
std::uint64_t console_last_id(const Console& console);
// The bytes of text the entries hold together.
std::size_t console_text_bytes(const Console& console);

// The reply forms, keys in declared order, absent values as null; write them compact.
nlohmann::ordered_json console_entry_json(const ConsoleEntry& entry);
nlohmann::ordered_json console_batch_json(const ConsoleBatch& batch);

}  // namespace tavrin
