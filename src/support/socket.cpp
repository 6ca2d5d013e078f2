/*
 * Opens Unix and TCP stream connections and moves exact byte counts over them, with waits measured
 * against one absolute deadline. Sockets are created non-blocking, so a call that cannot proceed
 * returns at once and the waiting is done in poll with the time still left. Name lookup has no
 * such mode, so it runs on a detached thread that the caller can stop waiting for. A TCP connect
 * spends the same deadline on the lookup and then on each address in turn.
 */
#include "support/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tavrin::net {

namespace {

// Waits until `fd` is ready for `events` or the deadline passes (ETIMEDOUT).
Result<void, IoError> wait_ready(int fd, short events, Deadline deadline) {
  for (;;) {
    // Computed again on each turn, so that an interrupted poll does not restart the full wait.
    const int ms = remaining_ms(deadline);
    if (ms == 0) return fail(IoError::from_errno(ETIMEDOUT));
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, ms);
    // Also true for an error or a hang-up on the descriptor; the caller's next system call on it
    // tells which.
    if (rc > 0) return {};
    if (rc == 0) continue;  // the next turn sees the deadline gone
    if (errno != EINTR) return fail(IoError::last());
  }
}

int stream_socket(int family) {
  // Setting both flags at creation leaves no moment in which a child started by another thread
  // could inherit the descriptor.
  return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// A non-blocking connect awaited to completion.
Result<Socket, IoError> connect_address(const sockaddr* addr, socklen_t len, Deadline deadline) {
  Socket s(stream_socket(addr->sa_family));
  if (!s.valid()) return fail(IoError::last());
  if (::connect(s.fd(), addr, len) == 0) return s;
  // An interrupted connect carries on in the kernel, so EINTR is awaited just like EINPROGRESS
  // instead of calling connect again.
  if (errno != EINPROGRESS && errno != EINTR) return fail(IoError::last());
  TAVRIN_TRY(wait_ready(s.fd(), POLLOUT, deadline));
  int err = 0;
  socklen_t err_len = sizeof err;
  // A failed connect makes the socket writable too; SO_ERROR holds the real outcome.
  if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) return fail(IoError::last());
  if (err != 0) return fail(IoError::from_errno(err));
  return s;
}

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const {
    if (a) ::freeaddrinfo(a);
  }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// A system lookup running on its own thread; whoever comes last (the lookup or the waiter
// that gave up) frees the state.
struct PendingLookup {
  // Guards the three fields after the condition variable, which the lookup thread fills and the
  // waiter reads.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  int rc = 0;
  AddrList list;
};

Result<AddrList, IoError> lookup_error(int rc) {
  if (rc == EAI_SYSTEM) return fail(IoError::last());
  return fail(IoError::msg(gai_strerror(rc)));
}

Result<AddrList, IoError> resolve(const std::string& host, const std::string& service,
                                  Deadline deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Literals need no lookup and no thread.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc == 0) return AddrList(found);
  // EAI_NONAME is the answer for a host that is not a numeric address, so only then is a real
  // lookup worth starting.
  if (rc != EAI_NONAME) return lookup_error(rc);

  auto pending = std::make_shared<PendingLookup>();
  try {
    // The thread may outlive this call, so it captures copies of the strings and a share of the
    // state, and no reference to the caller's locals.
    std::thread([pending, host, service] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_NUMERICSERV;
      addrinfo* found = nullptr;
      const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
      std::lock_guard lock(pending->mu);
      pending->rc = rc;
      pending->list.reset(rc == 0 ? found : nullptr);
      pending->done = true;
      pending->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return fail(IoError::from(e.code()));
  }
  std::unique_lock lock(pending->mu);
  // The predicate covers spurious wake-ups and a lookup that finished before the wait began. A
  // result that is ready just as the deadline passes is still used.
  if (!pending->cv.wait_until(lock, deadline, [&] { return pending->done; }))
    return fail(IoError::from_errno(ETIMEDOUT));
  if (pending->rc != 0) return lookup_error(pending->rc);
  return std::move(pending->list);
}

}  // namespace

// Rounding up makes 0 mean only that the time is over: 0.4 ms left gives 1, where rounding down
// would end the wait early. The cap keeps the count within an int, and wait_ready simply polls
// again after it.
int remaining_ms(Deadline deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

void Socket::shutdown_both() {
  if (fd_) (void)::shutdown(fd_.get(), SHUT_RDWR);
}

// Tries to send first and polls only when the socket's buffer is full. After a failure part of the
// bytes may already be sent, and the caller is not told how many.
Result<void, IoError> Socket::send_all(std::string_view bytes, Deadline deadline) {
  if (!fd_) return fail(IoError::from_errno(EBADF));
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return fail(IoError::msg("écriture refusée : aucun octet accepté"));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      TAVRIN_TRY(wait_ready(fd_.get(), POLLOUT, deadline));
    } else if (errno != EINTR) {
      return fail(IoError::last());
    }
  }
  return {};
}

// On failure `out` may already hold the first bytes. With `n` at 0 it succeeds without reading.
Result<void, IoError> Socket::read_exact(char* out, std::size_t n, Deadline deadline) {
  if (!fd_) return fail(IoError::from_errno(EBADF));
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd_.get(), out + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      // At least one byte was asked for, so 0 can only mean that the peer has ended its stream.
      return fail(early_end_of_stream());
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      TAVRIN_TRY(wait_ready(fd_.get(), POLLIN, deadline));
    } else if (errno != EINTR) {
      return fail(IoError::last());
    }
  }
  return {};
}

Result<Socket, IoError> connect_unix(const std::string& path, Deadline deadline) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which the zeroed `addr` supplies. An
  // embedded zero byte would cut the path short, so it is refused with the same error.
  if (path.empty() || path.size() >= sizeof addr.sun_path || path.find('\0') != std::string::npos)
    return fail(IoError::from_errno(ENAMETOOLONG));
  std::memcpy(addr.sun_path, path.data(), path.size());
  return connect_address(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, deadline);
}

Result<Socket, IoError> connect_tcp(const std::string& host, std::uint16_t port,
                                    Deadline deadline) {
  // c_str() would end at an embedded zero byte, and a different host would be looked up.
  if (host.empty() || host.find('\0') != std::string::npos)
    return fail(IoError::msg("nom d'hôte vide ou invalide"));
  char digits[8];
  // The largest port, 65535, takes five characters, so the conversion always fits. to_chars writes
  // no terminator, hence the string built from a range.
  auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
  auto list = resolve(host, std::string(digits, end), deadline);
  if (!list) return fail(std::move(list).error());
  std::optional<IoError> last;
  for (addrinfo* a = list->get(); a; a = a->ai_next) {
    // The addresses share one deadline, so a slow one leaves less time for those after it.
    if (remaining_ms(deadline) == 0) return fail(IoError::from_errno(ETIMEDOUT));
    auto s = connect_address(a->ai_addr, a->ai_addrlen, deadline);
    if (s) return std::move(*s);
    // If none connects, only the last address's error is reported.
    last = std::move(s).error();
  }
  if (!last) return fail(IoError::msg("aucune adresse pour cet hôte"));
  return fail(std::move(*last));
}

}  // namespace tavrin::net
