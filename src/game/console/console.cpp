#include "game/console/console.h"

#include <algorithm>
#include <exception>

#include "support/json_reader.h"
#include "support/result.h"

namespace tavrin {

// Holds the console's mutex. A holder that leaves by an exception marks the console
// broken; every later use then stops the process, as its state can no longer be trusted.
class Console::Lock {
 public:
  explicit Lock(const Console& c)
      : c_(c), guard_(c.mutex_), exceptions_(std::uncaught_exceptions()) {
    if (c_.broken_) fatal("console");
  }
  ~Lock() {
    if (std::uncaught_exceptions() > exceptions_) c_.broken_ = true;
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  const Console& c_;
  std::lock_guard<std::mutex> guard_;
  int exceptions_;
};

const char* log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Warn:
      return "warn";
    case LogLevel::Error:
      return "error";
    case LogLevel::Info:
      break;
  }
  return "info";
}

ConsoleEntry plain_entry(std::string message, LogLevel level) {
  ConsoleEntry e;
  e.level = level;
  e.message = std::move(message);
  return e;
}

void push_entry(Console& console, ConsoleEntry entry) {
  Console::Lock lock(console);
  // The id comes first, so a dropped entry never changes the numbering.
  entry.id = ++console.last_id_;
  if (console.entries_.size() >= kConsoleCapacity) console.entries_.pop_front();
  console.entries_.push_back(std::move(entry));
}

void begin_session(Console& console) {
  Console::Lock lock(console);
  ++console.session_;
  console.running_ = true;
  console.entries_.clear();
}

ConsoleBatch console_entries_after(const Console& console, std::uint64_t after) {
  ConsoleBatch batch;
  Console::Lock lock(console);
  batch.session = console.session_;
  batch.running = console.running_;
  const auto& list = console.entries_;
  const auto first = std::partition_point(list.begin(), list.end(),
                                          [after](const ConsoleEntry& e) { return e.id <= after; });
  batch.entries.assign(first, list.end());
  return batch;
}

void clear_console(Console& console) {
  Console::Lock lock(console);
  console.entries_.clear();
}

void set_console_running(Console& console, bool running) {
  Console::Lock lock(console);
  console.running_ = running;
}

bool console_running(const Console& console) {
  Console::Lock lock(console);
  return console.running_;
}

std::uint64_t console_last_id(const Console& console) {
  Console::Lock lock(console);
  return console.last_id_;
}

nlohmann::ordered_json console_entry_json(const ConsoleEntry& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = e.id;
  j["time"] = json::or_null(e.time);
  j["level"] = log_level_name(e.level);
  j["thread"] = json::or_null(e.thread);
  j["logger"] = json::or_null(e.logger);
  j["message"] = e.message;
  j["throwable"] = json::or_null(e.throwable);
  return j;
}

nlohmann::ordered_json console_batch_json(const ConsoleBatch& batch) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["session"] = batch.session;
  j["running"] = batch.running;
  auto& entries = j["entries"] = nlohmann::ordered_json::array();
  for (const auto& e : batch.entries) entries.push_back(console_entry_json(e));
  return j;
}

}  // namespace tavrin
