// Any output of the game: the pump never crashes, holds and keeps every console entry within
// their bounds, and writes only valid UTF-8 with the token masked, to the console and the log.
// The first byte of each chunk picks the stream (bit 0 set: standard error) and whether the
// chunk, when it holds no line end, is repeated to reach the bounds of a line (bit 1 set; a
// little over one bound in all, so that a run stays quick); the chunk runs to the next 0xFF
// byte.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/console/output_pump.h"
#include "support/text.h"

namespace {

tavrin::UniqueFd pipe_read_end() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) __builtin_trap();
  ::close(fds[1]);
  return tavrin::UniqueFd(fds[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  Console console;
  const int log_fd = ::memfd_create("game-output.log", MFD_CLOEXEC);
  if (log_fd < 0) __builtin_trap();
  {
    OutputPump pump(pipe_read_end(), pipe_read_end(), GameLog(UniqueFd(::dup(log_fd))), console,
                    "secret");
    std::size_t repeat_budget = 2 * kMaxGameLineBytes;
    while (!in.empty()) {
      const auto head = static_cast<unsigned char>(in.front());
      in.remove_prefix(1);
      const auto end = in.find('\xFF');
      const std::string_view chunk = in.substr(0, end);
      if ((head & 2) && !chunk.empty() && chunk.find('\n') == std::string_view::npos) {
        // Doubled up to the budget: one long piece of a line.
        std::string repeated(chunk);
        while (repeated.size() * 2 <= repeat_budget) repeated += repeated;
        repeat_budget -= std::min(repeat_budget, repeated.size());
        pump.accept(!(head & 1), repeated);
      } else {
        pump.accept(!(head & 1), chunk);
      }
      in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
      if (pump.held_bytes() > 8 * kMaxGameLineBytes) __builtin_trap();
    }
    pump.end(true);
    pump.end(false);
    if (!pump.finished()) __builtin_trap();
  }
  for (const auto& e : console_entries_after(console, 0).entries) {
    if (!valid_utf8(e.message)) __builtin_trap();
    if (e.message.find("secret") != std::string::npos) __builtin_trap();
    if (e.message.size() > kEntryTextBytes + kCutMark.size()) __builtin_trap();
  }
  std::string log;
  char buf[65536];
  ssize_t n;
  ::lseek(log_fd, 0, SEEK_SET);
  while ((n = ::read(log_fd, buf, sizeof buf)) > 0) log.append(buf, static_cast<std::size_t>(n));
  ::close(log_fd);
  if (!valid_utf8(log) || log.find("secret") != std::string::npos) __builtin_trap();
  if (!log.empty() && log.back() != '\n') __builtin_trap();
  return 0;
}
