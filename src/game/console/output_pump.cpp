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

GameLog::GameLog(GameLog&& other) noexcept
    : fd_(std::move(other.fd_)), buffer_(std::exchange(other.buffer_, {})) {}

GameLog& GameLog::operator=(GameLog&& other) noexcept {
  if (this != &other) {
    flush();
    fd_ = std::move(other.fd_);
    buffer_ = std::exchange(other.buffer_, {});
  }
  return *this;
}

void GameLog::write_line(std::string_view line) {
  if (!fd_) return;
  buffer_.append(line);
  buffer_ += '\n';
  if (buffer_.size() >= kLogBuffer) flush();
}

void GameLog::flush() {
  std::string_view rest = buffer_;
  while (fd_ && !rest.empty()) {
    const ssize_t n = ::write(fd_.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the lines stay in the console; the file misses them
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
}

void GameLog::close() {
  flush();
  fd_.reset();
}

namespace {

void mask_token(std::string& text, std::string_view token) {
  if (token.empty()) return;
  std::string masked;
  std::size_t from = 0;
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, from)) {
    masked.append(text, from, at - from);
    masked += kMaskedToken;
    from = at + token.size();
  }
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

std::size_t game_line_cut(std::string_view pending, std::size_t limit, std::string_view token) {
  const std::size_t whole = std::min(limit, pending.size());
  std::size_t cut = whole;
  // The longest end of the piece that starts the token moves to the next piece, where the
  // whole token can be seen and masked.
  if (!token.empty() && token.size() < limit / 2) {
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
    : out_{std::move(stdout_pipe), {}, true},
      err_{std::move(stderr_pipe), {}, false},
      log_(std::move(log)),
      console_(console),
      token_(std::move(token)) {
  if (!out_.fd && !err_.fd) close_stream(out_);
}

void OutputPump::read(Stream& s) {
  if (!s.fd) return;
  char buf[kPipeReadBytes];
  ssize_t n;
  do {
    n = ::read(s.fd.get(), buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return close_stream(s);
  take(s, std::string_view(buf, static_cast<std::size_t>(n)));
}

void OutputPump::take(Stream& s, std::string_view bytes) {
  std::size_t scan = s.partial.size();
  s.partial.append(bytes);
  std::size_t start = 0;
  for (auto nl = s.partial.find('\n', scan); nl != std::string::npos;
       nl = s.partial.find('\n', start)) {
    bounded_line(s, std::string_view(s.partial).substr(start, nl - start));
    start = nl + 1;
  }
  s.partial.erase(0, start);
  // What has no line end yet goes out in pieces once it reaches the limit.
  std::size_t used = 0;
  while (s.partial.size() - used >= kMaxGameLineBytes) {
    const std::string_view rest = std::string_view(s.partial).substr(used);
    const std::size_t cut = game_line_cut(rest, kMaxGameLineBytes, token_);
    line(s, rest.substr(0, cut));
    used += cut;
  }
  s.partial.erase(0, used);
}

void OutputPump::bounded_line(Stream& s, std::string_view raw) {
  while (raw.size() > kMaxGameLineBytes) {
    const std::size_t cut = game_line_cut(raw, kMaxGameLineBytes, token_);
    line(s, raw.substr(0, cut));
    raw.remove_prefix(cut);
  }
  line(s, raw);
}

void OutputPump::line(Stream& s, std::string_view raw) {
  std::string text = clean_game_line(raw, token_);
  log_.write_line(text);
  if (s.is_stdout) {
    if (auto entry = feed_stdout_line(pending_, text)) push_event(std::move(*entry));
    if (pending_ && pending_->size() > kMaxPendingEventBytes) {
      push_entry(console_, plain_entry(std::move(*pending_)));
      pending_.reset();
    }
    return;
  }
  if (is_blank(text)) return;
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
  if (!s.partial.empty()) {
    std::string last = std::move(s.partial);
    s.partial.clear();
    bounded_line(s, last);
  }
  s.fd.reset();
  if (out_.fd || err_.fd) return;
  if (auto entry = parse_log4j_event(pending_)) push_event(std::move(*entry));
  log_.close();
  finished_ = true;
}

void OutputPump::abandon() {
  log_.close();
  out_.fd.reset();
  err_.fd.reset();
  out_.partial.clear();
  err_.partial.clear();
  pending_.reset();
}

void pump_game_output(OutputPump& pump) {
  while (!pump.finished() && (pump.stdout_fd() >= 0 || pump.stderr_fd() >= 0)) {
    pollfd fds[2] = {{pump.stdout_fd(), POLLIN, 0}, {pump.stderr_fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      pump.abandon();
      return;
    }
    if (fds[0].revents) pump.read_stdout();
    if (fds[1].revents) pump.read_stderr();
  }
}

}  // namespace tavrin
