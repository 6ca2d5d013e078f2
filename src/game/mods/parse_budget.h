// What one parse of a mod description may spend. The parsers are C libraries that take their
// memory from the launcher, so running out of time or memory leaves them by longjmp; whoever
// set the escape point frees what they took.
#pragma once

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstddef>

namespace tavrin {

class ParseBudget {
 public:
  ParseBudget(std::chrono::steady_clock::time_point deadline, std::size_t bytes,
              std::jmp_buf* escape)
      : deadline_(deadline), bytes_(bytes), escape_(escape) {}
  ParseBudget(const ParseBudget&) = delete;
  ParseBudget& operator=(const ParseBudget&) = delete;

  // Once per allocation: every 256th looks at the clock.
  void tick() {
    if (++calls_ % 256 == 0 && std::chrono::steady_clock::now() > deadline_) leave();
  }
  // Takes `more` bytes out of what is left, or leaves the parser.
  void charge(std::size_t more) {
    if (more > bytes_ - std::min(used_, bytes_)) leave();
    used_ += more;
  }
  void refund(std::size_t less) { used_ -= std::min(less, used_); }
  [[noreturn]] void leave() { std::longjmp(*escape_, 1); }

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::size_t bytes_;
  std::jmp_buf* escape_;
  std::size_t used_ = 0;
  unsigned calls_ = 0;
};

}  // namespace tavrin
