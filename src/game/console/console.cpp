#include "game/console/console.h"

#include <algorithm>
#include <exception>

#include "support/json_reader.h"
#include "support/result.h"
#include "support/text.h"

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

namespace {

std::size_t text_bytes(const ConsoleEntry& e) {
  std::size_t n = e.message.size();
  for (const auto* t : {&e.throwable, &e.logger, &e.thread})
    if (*t) n += (*t)->size();
  return n;
}

// The most a text takes in a reply: its quotes, six bytes for a control character, two for a
// quote or a backslash, and a replacement character for a byte that is not UTF-8.
std::size_t json_text_bytes(std::string_view s) {
  std::size_t n = 2;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    if (c < 0x20) {
      n += 6;
    } else if (c == '"' || c == '\\') {
      n += 2;
    } else if (c < 0x80) {
      n += 1;
    } else if ((len = utf8_sequence_length(s, i)) != 0) {
      n += len;
    } else {
      len = 1;
      n += 3;
    }
    i += len;
  }
  return n;
}

// An entry's keys, numbers, level and the comma after it; the batch's keys and values.
constexpr std::size_t kEntryJsonFrame = 160;
constexpr std::size_t kBatchJsonFrame = 96;

std::size_t reply_bytes(const ConsoleEntry& e) {
  std::size_t n = kEntryJsonFrame + json_text_bytes(e.message);
  for (const auto* t : {&e.throwable, &e.logger, &e.thread}) n += *t ? json_text_bytes(**t) : 4;
  return n;
}

// Cuts the text to `budget` bytes, not inside a character, marking the cut; returns what is
// left of the budget.
std::size_t cut_text(std::string& text, std::size_t budget) {
  if (text.size() <= budget) return budget - text.size();
  text.resize(utf8_prefix(text, budget).size());
  text += kCutMark;
  return 0;
}

// The thread and logger are cut on their own; the message, then the throwable, share what
// they leave of kEntryTextBytes. Each cut text ends with kCutMark.
void bound_entry_text(ConsoleEntry& entry) {
  std::size_t budget = kEntryTextBytes;
  for (auto* name : {&entry.thread, &entry.logger}) {
    if (!*name) continue;
    cut_text(**name, kEntryNameBytes);
    budget -= std::min(budget, (*name)->size());
  }
  budget = cut_text(entry.message, budget);
  if (entry.throwable) cut_text(*entry.throwable, budget);
}

}  // namespace

void push_entry(Console& console, ConsoleEntry entry) {
  bound_entry_text(entry);
  const std::size_t text = text_bytes(entry);
  const std::size_t reply = reply_bytes(entry);
  Console::Lock lock(console);
  // The id comes first, so a dropped entry never changes the numbering.
  entry.id = ++console.last_id_;
  auto& list = console.entries_;
  while (!list.empty() &&
         (list.size() >= kConsoleCapacity || console.text_bytes_ + text > kConsoleTextBytes)) {
    console.text_bytes_ -= list.front().text_bytes;
    list.pop_front();
  }
  console.text_bytes_ += text;
  list.push_back({std::move(entry), text, reply});
}

void begin_session(Console& console) {
  Console::Lock lock(console);
  ++console.session_;
  console.running_ = true;
  console.entries_.clear();
  console.text_bytes_ = 0;
}

ConsoleBatch console_entries_after(const Console& console, std::uint64_t after) {
  ConsoleBatch batch;
  Console::Lock lock(console);
  batch.session = console.session_;
  batch.running = console.running_;
  const auto& list = console.entries_;
  const auto first = std::partition_point(
      list.begin(), list.end(), [after](const Console::Held& h) { return h.entry.id <= after; });
  std::size_t used = kBatchJsonFrame;
  for (auto it = first; it != list.end(); ++it) {
    if (it != first && used + it->reply_bytes > kConsoleReplyBytes) break;
    used += it->reply_bytes;
    batch.entries.push_back(it->entry);
  }
  return batch;
}

void clear_console(Console& console) {
  Console::Lock lock(console);
  console.entries_.clear();
  console.text_bytes_ = 0;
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

std::size_t console_text_bytes(const Console& console) {
  Console::Lock lock(console);
  return console.text_bytes_;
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
