// The in-app console: the game's output as numbered entries, the launch counter and the
// running flag (the only record that a game is running).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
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

inline constexpr std::size_t kConsoleCapacity = 10000;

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
  class Lock;

  mutable std::mutex mutex_;
  mutable bool broken_ = false;  // a holder ended abnormally
  std::deque<ConsoleEntry> entries_;
  std::uint64_t session_ = 0;
  std::uint64_t last_id_ = 0;
  bool running_ = false;
};

// Gives the entry the next id (its own id is ignored), dropping the oldest when full.
void push_entry(Console& console, ConsoleEntry entry);
// A new launch: next session number, running, no entries; ids go on from the last one.
void begin_session(Console& console);
// Copies of every entry with an id above `after`, with the session and running flag.
ConsoleBatch console_entries_after(const Console& console, std::uint64_t after);
// Removes every entry; counters and the running flag stay.
void clear_console(Console& console);
void set_console_running(Console& console, bool running);
bool console_running(const Console& console);
std::uint64_t console_last_id(const Console& console);

// The reply forms, keys in declared order, absent values as null; write them compact.
nlohmann::ordered_json console_entry_json(const ConsoleEntry& entry);
nlohmann::ordered_json console_batch_json(const ConsoleBatch& batch);

}  // namespace tavrin
