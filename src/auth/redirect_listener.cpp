/*
 * Waits on a loopback socket for the browser's redirect and takes the authorization code from it.
 * The listener is opened first, since its port is known only then; wait_for_redirect accepts one
 * connection at a time, reads once, takes the target from the request line and looks up the
 * query's pairs. Requests that decide nothing are dropped or get a 404 and the wait goes on, while
 * a code or an error gets a page and ends it. The sockets are non-blocking, so waiting is done in
 * poll with a time limit.
 */
#include "auth/redirect_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "support/text.h"
#include "support/url_codec.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBuffer = 8192;
// A reply is a few hundred bytes; a browser that will not take it in this time loses it.
constexpr int kWriteLimitMs = 5000;

// Milliseconds left until `deadline`, at least 0, rounded up so that a wait ends after it.
long remaining_ms(Clock::time_point deadline) {
  // With 0.4 ms left this gives 1; rounding down would give poll a zero timeout and make the
  // callers spin until the deadline.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : left;
}

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() {
    // Take in what the browser sent beyond the one read, so that closing does not reset the
    // connection before the reply has reached it.
    char sink[4096];
    // At most 16 reads of 4096 bytes, 65536 in all, so a client that keeps sending cannot hold the
    // loop here. fd_ is closed only after this body has run.
    for (int i = 0; i < 16 && ::recv(fd(), sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// Writes the reply; failures are of no consequence to the attempt.
void write_reply(int fd, std::string_view reply) {
  // One limit for the whole reply, however many partial sends it takes.
  auto until = Clock::now() + std::chrono::milliseconds(kWriteLimitMs);
  while (!reply.empty()) {
    // Without MSG_NOSIGNAL a browser that has already closed would raise SIGPIPE, which by default
    // ends the process.
    ssize_t n = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    if (n > 0) {
      reply.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(remaining_ms(until))) > 0) continue;
    }
    return;
  }
  ::shutdown(fd, SHUT_WR);
}

enum class ReadOutcome { Data, Dropped, DeadlinePassed };

// One read within the per-connection limit and the overall deadline.
ReadOutcome read_once(int fd, Clock::time_point deadline, std::chrono::milliseconds limit,
                      std::string& out) {
  // With 10 s to the deadline and a limit of 2 s, silence gives Dropped after 2 s; with 1 s left
  // it gives DeadlinePassed. Retries keep this same end, so interruptions do not lengthen the
  // wait.
  auto until = std::min(deadline, Clock::now() + limit);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(remaining_ms(until)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0)
      return Clock::now() >= deadline ? ReadOutcome::DeadlinePassed : ReadOutcome::Dropped;
    std::vector<char> buffer(kReadBuffer, '\0');
    ssize_t n;
    do {
      n = ::recv(fd, buffer.data(), buffer.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;  // spurious wake-up
    // Zero bytes means that the client closed without sending a request.
    if (n <= 0) return ReadOutcome::Dropped;
    out.assign(buffer.data(), static_cast<std::size_t>(n));
    return ReadOutcome::Data;
  }
}

}  // namespace

std::string page_reply(std::string_view text) {
  std::string page =
      "<!doctype html><html lang=\"fr\"><meta charset=\"utf-8\"><title>Tavrin Launcher</title>"
      "<body style=\"font-family:system-ui;background:#0b1410;color:#e6efe9;display:grid;"
      "place-items:center;height:100vh;margin:0\"><p>";
  // Inserted without escaping, so the text must already be valid as HTML content.
  page += text;
  page += "</p></body></html>";
  // Content-Length counts bytes, as size() does: an "é" in UTF-8 adds two.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

std::optional<std::string> query_param(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    // In "a=1&state=x=y" the key state gives "x=y", as only the first '=' splits; a pair without
    // '=' gives an empty value, not none.
    auto eq = piece.find('=');
    std::string_view raw_key = piece.substr(0, eq);
    std::string_view raw_value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (url_codec::form_decode(raw_key) == key) return url_codec::form_decode(raw_value);
  }
  return std::nullopt;
}

std::optional<std::string> target_query(std::string_view target) {
  return url_codec::query_of("http://localhost" + std::string(target));
}

std::optional<std::string> request_target(std::string_view bytes) {
  const std::string text = utf8_lossy(bytes);
  std::string_view line(text);
  // From "GET /?code=abc HTTP/1.1" the result is "/?code=abc"; the method is not checked.
  line = line.substr(0, line.find('\n'));
  line = trim_start_ws(line);
  // Past the method to the word after it.
  line = trim_start_ws(line.substr(until_ws(line).size()));
  const std::string_view second = until_ws(line);
  if (second.empty()) return std::nullopt;
  return std::string(second);
}

Result<RedirectListener, IoError> RedirectListener::open() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(IoError::last());
  // Owns the descriptor from here on, so each early return below closes it.
  RedirectListener listener(fd, 0);
  int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    return fail(IoError::last());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel choose; getsockname below tells which port it took.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return fail(IoError::last());
  if (::listen(fd, 128) != 0) return fail(IoError::last());
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return fail(IoError::last());
  listener.port_ = ntohs(addr.sin_port);
  return listener;
}

AuthResult<std::string> wait_for_redirect(const RedirectListener& listener,
                                          std::string_view expected_state,
                                          Clock::time_point deadline,
                                          std::chrono::milliseconds read_limit) {
  for (;;) {
    // Each continue below comes back here, so a stream of useless connections cannot outlast the
    // deadline.
    if (Clock::now() >= deadline) return fail(AuthError::timed_out());
    pollfd p{listener.fd(), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(remaining_ms(deadline)));
    if (ready < 0 && errno != EINTR) return fail(AuthError::internal(IoError::last()));
    if (ready <= 0) continue;
    // Linux does not pass the listener's non-blocking mode on to accepted sockets, so it is asked
    // for again.
    int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Not ready after all, or a client that gave up before it was accepted.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
        continue;
      return fail(AuthError::internal(IoError::last()));
    }
    // Scoped to one pass of the loop: a continue or a return closes the connection.
    Connection conn(fd);

    std::string bytes;
    switch (read_once(conn.fd(), deadline, read_limit, bytes)) {
      case ReadOutcome::DeadlinePassed:
        return fail(AuthError::timed_out());
      case ReadOutcome::Dropped:
        continue;
      case ReadOutcome::Data:
        break;
    }
    auto target = request_target(bytes);
    if (!target) continue;
    auto query = target_query(*target);
    if (!query) continue;

    std::optional<AuthResult<std::string>> outcome;
    auto state_matches = [&] {
      auto state = query_param(*query, "state");
      return state && *state == expected_state;
    };
    // Looked at before code, so a redirect that carries both counts as an error.
    if (auto error = query_param(*query, "error")) {
      if (!state_matches()) {
        outcome = fail(AuthError::invalid_redirect());
      } else if (*error == "access_denied") {
        outcome = fail(AuthError::cancelled());
      } else {
        auto description = query_param(*query, "error_description");
        outcome = fail(AuthError::refused(description ? *description : *error));
      }
    } else if (auto code = query_param(*query, "code")) {
      if (state_matches()) {
        outcome = std::move(*code);
      } else {
        outcome = fail(AuthError::invalid_redirect());
      }
    } else {
      // A request such as /favicon.ico has neither pair: the browser gets a 404 and the wait goes
      // on.
      write_reply(conn.fd(), kNotFoundReply);
      continue;
    }
    write_reply(conn.fd(), page_reply(outcome->ok() ? kSignInSuccessText : kSignInFailureText));
    return std::move(*outcome);
  }
}

}  // namespace tavrin
