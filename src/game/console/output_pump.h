// The game's output while it runs: each line of standard output and standard error goes,
// token masked, to game-output.log and becomes console entries (log4j events from standard
// output, warnings and errors from standard error).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "game/console/console.h"
#include "game/console/log4j_event.h"
#include "support/process.h"

namespace tavrin {

inline constexpr std::string_view kMaskedToken = "<jeton masqué>";
// A line or an unfinished event longer than this is cut: a game that never ends a line or an
// event cannot make the launcher hold its whole output.
inline constexpr std::size_t kMaxGameLineBytes = 1 << 20;
inline constexpr std::size_t kMaxPendingEventBytes = 1 << 20;
// Bytes taken from a pipe at a time.
inline constexpr std::size_t kPipeReadBytes = 8192;

// game-output.log behind a 1024-byte buffer. Write errors are ignored; dropping it flushes.
class GameLog {
 public:
  GameLog() = default;
  explicit GameLog(UniqueFd fd) : fd_(std::move(fd)) {}
  GameLog(GameLog&& other) noexcept;
  GameLog& operator=(GameLog&&) noexcept;
  ~GameLog() { flush(); }

  void write_line(std::string_view line);
  void flush();
  void close();

 private:
  UniqueFd fd_;
  std::string buffer_;
};

// Everything the pump does with one line of its stream, as received (no terminator).
// Exposed for tests: decode with replacement, strip trailing "\r", mask the token.
std::string clean_game_line(std::string_view raw, std::string_view token);

// Where a line that has grown to `limit` bytes without its terminator is cut: at most `limit`,
// never inside a UTF-8 sequence, and never where the token could be split across the cut.
std::size_t game_line_cut(std::string_view pending, std::size_t limit, std::string_view token);

class OutputPump {
 public:
  OutputPump(UniqueFd stdout_pipe, UniqueFd stderr_pipe, GameLog log, Console& console,
             std::string token);
  OutputPump(const OutputPump&) = delete;
  OutputPump& operator=(const OutputPump&) = delete;

  // The pipes still open (-1 once closed), to wait on for reading.
  int stdout_fd() const { return out_.fd.get(); }
  int stderr_fd() const { return err_.fd.get(); }
  // One read from the stream, its complete lines handled; at the end of the stream (or a read
  // error) the last unterminated line is handled and the pipe closed. When both are closed,
  // the unfinished event is flushed to the console and the log flushed and closed.
  void read_stdout() { read(out_); }
  void read_stderr() { read(err_); }
  bool finished() const { return finished_; }

  // The same for bytes read elsewhere, and for the end of a stream.
  void accept(bool from_stdout, std::string_view bytes) { take(from_stdout ? out_ : err_, bytes); }
  void end(bool from_stdout) { close_stream(from_stdout ? out_ : err_); }

  // Gives up on the output: flushes and closes the log, closes the pipes, discards what was
  // not yet a line and the unfinished event.
  void abandon();

 private:
  struct Stream {
    UniqueFd fd;
    std::string partial;
    bool is_stdout;
  };
  void read(Stream& s);
  void take(Stream& s, std::string_view bytes);
  // One line of any length, in pieces of at most kMaxGameLineBytes.
  void bounded_line(Stream& s, std::string_view raw);
  void line(Stream& s, std::string_view raw);
  void push_event(ConsoleEntry entry);
  void close_stream(Stream& s);

  Stream out_;
  Stream err_;
  GameLog log_;
  Console& console_;
  std::string token_;
  PendingEvent pending_;
  bool finished_ = false;
};

// Runs the pump by itself until both pipes have ended.
void pump_game_output(OutputPump& pump);

}  // namespace tavrin
