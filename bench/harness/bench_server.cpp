/*
 * Serves GET requests from a table of routes on a pool of worker threads, and can run the whole
 * server in a forked child process. Registration fills the table before start(); after that the
 * workers read it without a lock, so it must no longer change. What requests do modify is
 * protected: the counters are atomic and the set of already failed paths has a mutex. Between
 * parent and child, one pipe carries the port back and the other signals the end of the run by
 * closing.
 */
#include "harness/bench_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tavrin::bench {

BenchServer::BenchServer() {
  // cpp-httplib keeps a worker on a connection while it stays alive, so the pool size bounds how
  // many connections are served at once.
  server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server_.set_tcp_nodelay(true);
  server_.set_keep_alive_max_count(1000000);
  server_.Get(".*",
              [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
}

// The thread is joinable only after a successful start(). stop() makes the listening loop return,
// without which join() would wait forever.
BenchServer::~BenchServer() {
  if (thread_.joinable()) {
    server_.stop();
    thread_.join();
  }
}

void BenchServer::add_bytes(std::string path, std::string body, std::string content_type) {
  routes_[std::move(path)] = Entry{std::move(body), std::move(content_type), false, 0, 0};
}

void BenchServer::add_generated(const SyntheticFile& file) {
  routes_[file.url_path] = Entry{{}, "application/octet-stream", true, file.size, file.seed};
}

void BenchServer::add_game(const SyntheticGame& game) {
  for (const auto& f : game.all()) add_generated(f);
}

// `answer` runs on the worker threads, so it must bear concurrent calls. These requests raise the
// total but not the generated count.
void BenchServer::add_post(const std::string& path,
                           std::function<std::string(const std::string&)> answer) {
  server_.Post(path, [this, answer = std::move(answer)](const httplib::Request& req,
                                                        httplib::Response& res) {
    ++requests_;
    res.set_content(answer(req.body), "application/json");
  });
}

void BenchServer::handle(const httplib::Request& req, httplib::Response& res) const {
  if (req.path == kStatsPath) {
    res.set_content(
        std::to_string(requests_.load()) + " " + std::to_string(generated_requests_.load()),
        "text/plain");
    return;
  }
  // Counted before any lookup, so the 500 and 404 answers are included in the total.
  ++requests_;
  std::string_view path = req.path;
  if (path.substr(0, kFailOncePrefix.size()) == kFailOncePrefix) {
    auto slash = path.find('/', kFailOncePrefix.size());
    bool first = false;
    {
      std::lock_guard lock(failed_mu_);
      // Testing and marking are one step under the lock, so of two simultaneous requests for a
      // path just one is the first. The key is the full path: /fail-once/3/a.bin and
      // /fail-once/4/a.bin each fail once.
      first = failed_.insert(req.path).second;
    }
    if (first) {
      res.status = 500;
      res.set_content("try again", "text/plain");
      return;
    }
    // Drops the prefix and its segment: /fail-once/3/a.bin has its next slash at index 12, which
    // leaves /a.bin for the route lookup.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  auto it = routes_.find(std::string(path));
  if (it == routes_.end()) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  const Entry& e = it->second;
  if (!e.generated) {
    res.set_content(e.bytes, e.content_type);
    return;
  }
  ++generated_requests_;
  std::uint64_t seed = e.seed;
  // The library calls the provider again with the advanced offset until the size is reached; a 1
  // MiB file takes at least four calls of up to 256 KiB. The seed is captured by value because
  // this runs after handle() has returned.
  res.set_content_provider(static_cast<std::size_t>(e.size), e.content_type,
                           [seed](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             thread_local std::vector<char> buf(256 * 1024);
                             std::size_t n = std::min(length, buf.size());
                             generated_bytes(seed, offset, buf.data(), n);
                             return sink.write(buf.data(), n);
                           });
}

int BenchServer::start(int port) {
  if (port > 0)
    port_ = server_.bind_to_port("127.0.0.1", port) ? port : -1;
  else
    port_ = server_.bind_to_any_port("127.0.0.1");
  // A failed bind leaves port_ at -1 and no thread, so the destructor has nothing to join.
  if (port_ <= 0) return -1;
  // cpp-httplib listens with a backlog of 5; a burst of connections would wait for SYN
  // retransmits. Linux takes a second listen() as a new backlog.
  ::listen(server_.socket_fd(), 512);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

std::string BenchServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  // sin_port stays zero, which asks the kernel to choose a port; getsockname then reads the choice
  // back.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

ServerProcess fork_server(const std::function<void(BenchServer&)>& fill, int fixed_port) {
  int port_pipe[2], stop_pipe[2];
  // Close-on-exec: a server started later (nginx) must not keep the stop pipe open.
  if (::pipe2(port_pipe, O_CLOEXEC) != 0 || ::pipe2(stop_pipe, O_CLOEXEC) != 0) return {};
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return {};
  // The child must close its own copy of the stop pipe's write end, or its read below would never
  // see the end of the stream.
  if (pid == 0) {
    ::close(port_pipe[0]);
    ::close(stop_pipe[1]);
    int code = 0;
    {
      BenchServer server;
      // Runs in the child: whatever `fill` changes through its captures stays invisible to the
      // parent.
      fill(server);
      int port = server.start(fixed_port);
      if (::write(port_pipe[1], &port, sizeof port) != sizeof port) code = 1;
      ::close(port_pipe[1]);
      char c;
      // Blocks until the parent closes its end or exits, so the server does not outlive a parent
      // that dies.
      while (::read(stop_pipe[0], &c, 1) > 0) {
      }
    }
    // The inner scope has already destroyed the server; _Exit then skips the exit handlers and
    // static destructors inherited from the parent.
    std::_Exit(code);
  }
  ::close(port_pipe[1]);
  ::close(stop_pipe[0]);
  int port = -1;
  // A child that died before writing gives end of file here, since the parent has closed its own
  // write end, and is treated like a failed bind.
  if (::read(port_pipe[0], &port, sizeof port) != sizeof port) port = -1;
  ::close(port_pipe[0]);
  ServerProcess p{pid, port, stop_pipe[1]};
  if (port <= 0) {
    stop_server(p);
    return {};
  }
  return p;
}

// The pipe must close before the wait, because the child exits only on that signal. Resetting both
// fields makes a second call harmless.
void stop_server(ServerProcess& process) {
  if (process.stop_fd >= 0) ::close(process.stop_fd);
  process.stop_fd = -1;
  if (process.pid > 0) ::waitpid(process.pid, nullptr, 0);
  process.pid = -1;
}

}  // namespace tavrin::bench
