// The game's output while it runs: each line of standard output and standard error goes,
// token masked, to game-output.log and becomes console entries (log4j events from standard
// output, warnings and errors from standard error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/console/console.h"
#include "game/console/log4j_event.h"
#include "support/unique_fd.h"

namespace tavrin {

inline constexpr std::string_view kMaskedToken = "<jeton masqué>";
// Of a line longer than this only the start reaches the console (and the log4j parser); the
// log still gets it whole, in pieces as it arrives. An unfinished event longer than the other
// bound goes to the console as it is. A game that never ends a line or an event cannot make the
// launcher hold its whole output.
inline constexpr std::size_t kMaxGameLineBytes = 1 << 20;
inline constexpr std::size_t kMaxPendingEventBytes = 1 << 20;
// Bytes taken from a pipe at a time.
inline constexpr std::size_t kPipeReadBytes = 8192;

// Whole lines of one stream that wait while a long line of the other is still arriving.
inline constexpr std::size_t kLogWaitingBytes = 1 << 20;

// game-output.log behind a 1024-byte buffer. Write errors are ignored; dropping it flushes.
// The lines of the two streams (0 standard output, 1 standard error) go in whole, in the order
// they end. A long line goes in piece by piece as it arrives; meanwhile the other stream's lines
// wait, up to kLogWaitingBytes. Past that, or when the other stream has a long line too, the
// open line ends where it stands and goes on as a line of its own: nothing is held without
// bound, nothing is lost.
class GameLog {
 public:
  GameLog() = default;
  explicit GameLog(UniqueFd fd) : fd_(std::move(fd)) {}
  GameLog(GameLog&& other) noexcept;
  GameLog& operator=(GameLog&&) noexcept;
  ~GameLog() { close(); }

  void write_line(int stream, std::string_view line);
  // More of the line of `stream` that is still arriving.
  void write_piece(int stream, std::string_view text);
  // Ends that line (an empty line when no piece came).
  void end_line(int stream);
  std::size_t waiting_bytes() const { return waiting_.size(); }
  // Writes out what waits; an open line is ended first.
  void close();

 private:
  static constexpr int kNone = -1;
  void put(std::string_view text);
  void flush();
  void write_out(std::string_view bytes);
  // Ends the open line where it stands and writes out the lines that waited for it.
  void end_open_line();

  UniqueFd fd_;
  std::string buffer_;
  int open_ = kNone;                  // the stream whose line is open in the file
  bool started_[2] = {false, false};  // a piece of the stream's current line was written
  std::string waiting_;               // whole lines of the other stream meanwhile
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
  // What the pump holds of lines not yet ended, in bytes.
  std::size_t held_bytes() const;

  // Gives up on the output: flushes and closes the log, closes the pipes, discards what was
  // not yet a line and the unfinished event.
  void abandon();

 private:
  struct Stream {
    UniqueFd fd;
    bool is_stdout;
    std::string partial;     // bytes of the current line not handled yet
    bool continued = false;  // the start of the current line has gone out of `partial`
    std::string head;        // that start, cleaned, up to kMaxGameLineBytes, for the console
    // Carriage returns after what went to the log: they end the line if it ends there.
    std::uint64_t held_cr = 0;
    int id() const { return is_stdout ? 0 : 1; }  // in the log
  };
  void read(Stream& s);
  void take(Stream& s, std::string_view bytes);
  // Sends the start of a line that has grown to the bound to the log.
  void send_pieces(Stream& s);
  void send_piece(Stream& s, std::string_view raw);
  void release_held_cr(Stream& s);
  void add_to_head(Stream& s, std::string_view text);
  void whole_line(Stream& s, std::string_view raw);
  void end_line(Stream& s);
  // A whole line, cleaned, to the console.
  void to_console(Stream& s, std::string text);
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
