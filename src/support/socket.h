// Stream sockets whose every operation ends by a deadline: a peer that never answers costs
// the caller at most the time it allowed, never a thread stuck in the kernel. Descriptors are
// non-blocking and close-on-exec; writes never raise SIGPIPE.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/byte_source.h"
#include "support/io_error.h"
#include "support/result.h"
#include "support/unique_fd.h"

namespace tavrin::net {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}

  bool valid() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

  // Writes every byte: interrupted writes are retried, partial ones continued. A write that
  // accepts nothing is an error; so is the deadline (ETIMEDOUT).
  Result<void, IoError> send_all(std::string_view bytes, Deadline deadline);
  // Reads exactly `n` bytes; an end of stream before that is an error.
  Result<void, IoError> read_exact(char* out, std::size_t n, Deadline deadline);
  // Both directions; errors ignored.
  void shutdown_both();
  void close() { fd_.reset(); }

 private:
  UniqueFd fd_;
};

// Reads from a socket, each call bounded by the same deadline.
class SocketSource : public ByteSource {
 public:
  SocketSource(Socket& socket, Deadline deadline) : socket_(socket), deadline_(deadline) {}
  Result<void, IoError> read_exact(char* out, std::size_t n) override {
    return socket_.read_exact(out, n, deadline_);
  }

 private:
  Socket& socket_;
  Deadline deadline_;
};

// A Unix stream socket connected to `path`.
Result<Socket, IoError> connect_unix(const std::string& path, Deadline deadline);

// A TCP connection to `host`: an IP literal is used as is, any other name is resolved by the
// system (a lookup still running at the deadline is no longer awaited) and its addresses are
// tried in the order given, the first that connects winning. No socket option is set.
Result<Socket, IoError> connect_tcp(const std::string& host, std::uint16_t port, Deadline deadline);

// The time left until `deadline` in whole milliseconds, rounded up; 0 once it has passed.
int remaining_ms(Deadline deadline);

}  // namespace tavrin::net
