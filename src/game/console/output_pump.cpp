/*
 * Reads the game's two output pipes, masks the token in their lines and passes these to a log file
 * and the console. OutputPump splits what it reads at newlines: a short line goes out whole, a
 * long one in pieces to the log, with only its bounded start kept for the console. GameLog keeps
 * such pieces from mixing with the other stream's lines. Standard output passes through the log4j
 * framing, standard error becomes plain entries. Once both pipes have closed, the pending event is
 * flushed, the log closed and the pump finished.
 */
#include "game/console/output_pump.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "support/text.h"

namespace tavrin {

namespace {
constexpr std::size_t kLogBuffer = 1024;
}

// The exchanges leave the source without buffered text or an open line, so closing it later writes
// nothing a second time.
GameLog::GameLog(GameLog&& other) noexcept
    : fd_(std::move(other.fd_)),
      buffer_(std::exchange(other.buffer_, {})),
      open_(std::exchange(other.open_, kNone)),
      started_{std::exchange(other.started_[0], false), std::exchange(other.started_[1], false)},
      waiting_(std::exchange(other.waiting_, {})) {}

GameLog& GameLog::operator=(GameLog&& other) noexcept {
  if (this != &other) {
    // What this log still buffers must reach its own file before the descriptor is replaced.
    close();
    fd_ = std::move(other.fd_);
    buffer_ = std::exchange(other.buffer_, {});
    open_ = std::exchange(other.open_, kNone);
    started_[0] = std::exchange(other.started_[0], false);
    started_[1] = std::exchange(other.started_[1], false);
    waiting_ = std::exchange(other.waiting_, {});
  }
  return *this;
}

void GameLog::write_line(int stream, std::string_view line) {
  // The other stream has an unfinished line at the end of the file, so this one waits rather than
  // land inside it. Past kLogWaitingBytes the open line is broken off early, which bounds the
  // memory held.
  if (open_ != kNone && open_ != stream) {
    waiting_.append(line);
    waiting_ += '\n';
    if (waiting_.size() > kLogWaitingBytes) end_open_line();
    return;
  }
  put(line);
  put("\n");
}

void GameLog::write_piece(int stream, std::string_view text) {
  if (open_ != stream) {
    if (open_ != kNone) end_open_line();
    open_ = stream;
  }
  // Remembered apart from open_, because the other stream may break this line off before its end;
  // end_line() then knows that a start was written.
  started_[stream] = true;
  put(text);
}

void GameLog::end_line(int stream) {
  // Three cases: the line is still open and gets its newline, followed by the lines that waited;
  // it was started but broken off, and has its newline already; or no piece was ever written, as
  // for a long line of carriage returns only, and an empty line stands for it.
  const bool started = std::exchange(started_[stream], false);
  if (open_ == stream) {
    open_ = kNone;
    put("\n");
    put(std::exchange(waiting_, {}));
  } else if (!started) {
    write_line(stream, "");
  }
  // Otherwise the other stream ended this line's start already.
}

void GameLog::end_open_line() {
  open_ = kNone;
  put("\n");
  put(std::exchange(waiting_, {}));
}

void GameLog::close() {
  if (open_ != kNone) end_open_line();
  flush();
  fd_.reset();
}

void GameLog::put(std::string_view text) {
  if (!fd_) return;
  if (text.size() >= kLogBuffer) {  // a piece of a long line goes out at once
    // The buffer holds older text, so it goes first to keep the file in order.
    flush();
    write_out(text);
    return;
  }
  buffer_.append(text);
  if (buffer_.size() >= kLogBuffer) flush();
}

void GameLog::flush() {
  write_out(buffer_);
  buffer_.clear();
}

void GameLog::write_out(std::string_view rest) {
  while (fd_ && !rest.empty()) {
    const ssize_t n = ::write(fd_.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the lines stay in the console; the file misses them
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

void mask_token(std::string& text, std::string_view token) {
  if (token.empty()) return;
  std::string masked;
  std::size_t from = 0;
  // The search resumes after each match in the original text, so the mask itself is never
  // searched.
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, from)) {
    masked.append(text, from, at - from);
    masked += kMaskedToken;
    from = at + token.size();
  }
  // A match always moves `from` past zero; zero means there was none, and the text stays as it is.
  if (from == 0) return;
  masked.append(text, from, std::string::npos);
  text = std::move(masked);
}

void mask_token(std::optional<std::string>& text, std::string_view token) {
  if (text) mask_token(*text, token);
}

}  // namespace

std::string clean_game_line(std::string_view raw, std::string_view token) {
  std::string text = utf8_lossy(raw);
  while (!text.empty() && text.back() == '\r') text.pop_back();
  mask_token(text, token);
  return text;
}

// Returns how many bytes of a long line may go out now, above zero for any non-empty input, so
// that the caller's loop advances.
std::size_t game_line_cut(std::string_view pending, std::size_t limit, std::string_view token) {
  const std::size_t whole = std::min(limit, pending.size());
  std::size_t cut = whole;
  // The longest end of the piece that starts the token moves to the next piece, where the
  // whole token can be seen and masked.
  if (!token.empty() && token.size() < limit / 2) {
    // Tries the longest overlap first. With limit 16, token "abcdef" and pending
    // "0123456789xyzabcQQQ", the piece ends in "abc": k = 3 matches and the cut moves from 16 to
    // 13.
    for (std::size_t k = std::min(token.size() - 1, cut); k >= 1; --k) {
      if (pending.substr(cut - k, k) == token.substr(0, k)) {
        cut -= k;
        break;
      }
    }
  }
  // No character is split: a sequence that begins before the cut and is not complete there
  // moves to the next piece.
  auto continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(pending[i]) & 0xC0) == 0x80;
  };
  // Steps back over at most three continuation bytes to the lead byte. If E2 82 stands before the
  // cut and AC after it, the lead E2 asks for three bytes, and the cut moves back by two; split,
  // both halves would decode as damaged text.
  std::size_t i = cut;
  while (i > 0 && cut - i < 3 && continuation(i - 1)) --i;
  if (i > 0) {
    const auto lead = static_cast<unsigned char>(pending[i - 1]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead >= 0xC0 && i - 1 + length > cut) cut = i - 1;
  }
  return cut > 0 ? cut : whole;
}

OutputPump::OutputPump(UniqueFd stdout_pipe, UniqueFd stderr_pipe, GameLog log, Console& console,
                       std::string token)
    : out_{std::move(stdout_pipe), true, {}, false, {}, 0},
      err_{std::move(stderr_pipe), false, {}, false, {}, 0},
      log_(std::move(log)),
      console_(console),
      token_(std::move(token)) {
  // Without any pipe no read would ever finish the pump, so it is finished here.
  if (!out_.fd && !err_.fd) close_stream(out_);
}

std::size_t OutputPump::held_bytes() const {
  std::size_t n = log_.waiting_bytes() + (pending_ ? pending_->size() : 0);
  for (const Stream* s : {&out_, &err_}) n += s->partial.size() + s->head.size();
  return n;
}

void OutputPump::read(Stream& s) {
  if (!s.fd) return;
  char buf[kPipeReadBytes];
  ssize_t n;
  do {
    n = ::read(s.fd.get(), buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  // End of file and a read error are treated alike: what the stream holds is flushed and it
  // closes.
  if (n <= 0) return close_stream(s);
  take(s, std::string_view(buf, static_cast<std::size_t>(n)));
}

void OutputPump::take(Stream& s, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto nl = bytes.find('\n');
    // The short way, without copying into `partial`, is open only when nothing of this line came
    // earlier.
    if (nl != std::string_view::npos && nl <= kMaxGameLineBytes && s.partial.empty() &&
        !s.continued) {
      whole_line(s, bytes.substr(0, nl));
      bytes.remove_prefix(nl + 1);
      continue;
    }
    // Taken a bound at a time, so that the pump never holds much more than one.
    std::string_view chunk = bytes.substr(0, nl);
    while (!chunk.empty()) {
      const std::size_t n = std::min(chunk.size(), kMaxGameLineBytes);
      s.partial.append(chunk.substr(0, n));
      chunk.remove_prefix(n);
      send_pieces(s);
    }
    // The line's end has not arrived; what remains waits in `partial` for the next read.
    if (nl == std::string_view::npos) return;
    end_line(s);
    bytes.remove_prefix(nl + 1);
  }
}

void OutputPump::send_pieces(Stream& s) {
  std::size_t used = 0;
  while (s.partial.size() - used >= kMaxGameLineBytes) {
    const std::string_view rest = std::string_view(s.partial).substr(used);
    const std::size_t cut = game_line_cut(rest, kMaxGameLineBytes, token_);
    // Carriage returns at the end of a piece wait: they are dropped if the line ends there.
    std::size_t keep = cut;
    while (keep > 0 && rest[keep - 1] == '\r') --keep;
    // A piece of nothing but carriage returns is counted instead of stored, so an endless run of
    // them costs no memory.
    if (keep == 0) {
      s.held_cr += cut;
      used += cut;
    } else {
      send_piece(s, rest.substr(0, keep));
      used += keep;
    }
    s.continued = true;
  }
  s.partial.erase(0, used);
}

void OutputPump::send_piece(Stream& s, std::string_view raw) {
  std::string text = utf8_lossy(raw);
  mask_token(text, token_);
  // Text follows the held returns, so they were not at the line's end and must be written before
  // it.
  release_held_cr(s);
  log_.write_piece(s.id(), text);
  add_to_head(s, text);
}

void OutputPump::release_held_cr(Stream& s) {
  static const std::string kReturns(4096, '\r');
  while (s.held_cr > 0) {
    // Goes out in blocks: 10000 held returns become 4096, 4096 and 1808.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(s.held_cr, kReturns.size()));
    log_.write_piece(s.id(), std::string_view(kReturns).substr(0, n));
    add_to_head(s, std::string_view(kReturns).substr(0, n));
    s.held_cr -= n;
  }
}

void OutputPump::add_to_head(Stream& s, std::string_view text) {
  // Past the bound a long line continues in the log only.
  if (s.head.size() < kMaxGameLineBytes)
    s.head.append(utf8_prefix(text, kMaxGameLineBytes - s.head.size()));
}

void OutputPump::whole_line(Stream& s, std::string_view raw) {
  std::string text = clean_game_line(raw, token_);
  log_.write_line(s.id(), text);
  to_console(s, std::move(text));
}

void OutputPump::end_line(Stream& s) {
  if (!s.continued) {
    whole_line(s, s.partial);
    s.partial.clear();
    return;
  }
  const std::string rest = clean_game_line(s.partial, token_);
  s.partial.clear();
  // With nothing left after cleaning, the held returns did end the line, and they are dropped by
  // the reset below.
  if (!rest.empty()) {
    release_held_cr(s);
    log_.write_piece(s.id(), rest);
    add_to_head(s, rest);
  }
  log_.end_line(s.id());
  std::string start = std::exchange(s.head, {});
  s.continued = false;
  s.held_cr = 0;
  to_console(s, std::move(start));
}

void OutputPump::to_console(Stream& s, std::string text) {
  if (s.is_stdout) {
    if (auto entry = feed_stdout_line(pending_, text)) push_event(std::move(*entry));
    // An event that grows too large is shown as plain text, and its later lines are then framed as
    // if no event were open.
    if (pending_ && pending_->size() > kMaxPendingEventBytes) {
      push_entry(console_, plain_entry(std::move(*pending_)));
      pending_.reset();
    }
    return;
  }
  if (is_blank(text)) return;
  // Standard error carries no level, so its lines count as errors unless they begin with
  // "WARNING".
  const LogLevel level = text.starts_with("WARNING") ? LogLevel::Warn : LogLevel::Error;
  push_entry(console_, plain_entry(std::move(text), level));
}

void OutputPump::push_event(ConsoleEntry entry) {
  // Each line was masked, but an event's text is decoded from several pieces (CDATA
  // sections, entities) that could join into the token again.
  for (auto* field : {&entry.thread, &entry.logger, &entry.throwable}) mask_token(*field, token_);
  mask_token(entry.message, token_);
  push_entry(console_, std::move(entry));
}

void OutputPump::close_stream(Stream& s) {
  if (finished_) return;
  // The unfinished line goes first, as it may still complete the pending event, which is flushed
  // only after both pipes have closed.
  if (!s.partial.empty() || s.continued) end_line(s);
  s.fd.reset();
  if (out_.fd || err_.fd) return;
  if (auto entry = parse_log4j_event(pending_)) push_event(std::move(*entry));
  log_.close();
  finished_ = true;
}

// Gives up at once: the log is closed properly, but partial lines and the pending event are
// discarded, not sent to the console.
void OutputPump::abandon() {
  log_.close();
  out_.fd.reset();
  err_.fd.reset();
  for (Stream* s : {&out_, &err_}) {
    s->partial.clear();
    s->head.clear();
    s->continued = false;
    s->held_cr = 0;
  }
  pending_.reset();
}

void pump_game_output(OutputPump& pump) {
  while (!pump.finished() && (pump.stdout_fd() >= 0 || pump.stderr_fd() >= 0)) {
    // poll ignores a negative descriptor and reports no events for it, so a stream that has closed
    // needs no special case.
    pollfd fds[2] = {{pump.stdout_fd(), POLLIN, 0}, {pump.stderr_fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      pump.abandon();
      return;
    }
    // Any event counts, not just POLLIN: a hang-up may come alone, and only the read that follows
    // closes the stream; otherwise poll would return at once forever.
    if (fds[0].revents) pump.read_stdout();
    if (fds[1].revents) pump.read_stderr();
  }
}

}  // namespace tavrin
