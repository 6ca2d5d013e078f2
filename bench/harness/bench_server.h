// A loopback HTTP server for benchmarks: fixed documents and generated files (see
// synthetic_game.h) streamed in chunks, so that serving a large game costs no memory, and
// fault modes. Register everything, then start(); the server runs on its own threads until
// destroyed. It is slower than nginx (nginx_server.h), which serves the speed comparisons.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "harness/synthetic_game.h"

namespace tavrin::bench {

class BenchServer {
 public:
  BenchServer();
  ~BenchServer();
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  void add_bytes(std::string path, std::string body,
                 std::string content_type = "application/octet-stream");
  void add_generated(const SyntheticFile& file);
  void add_game(const SyntheticGame& game);
  // A POST to `path` answers `answer(body)` as JSON.
  void add_post(const std::string& path, std::function<std::string(const std::string&)> answer);

  // Binds 127.0.0.1 on `port` (0: a free one) and starts serving; returns the port.
  int start(int port = 0);
  int port() const { return port_; }
  std::string url(std::string_view path = "") const;

  // GET kStatsPath answers "<requests> <generated>": the requests served so far (itself not
  // counted) and how many of them were for generated files, so that a benchmark in another
  // process can count what a run asked for.
  static constexpr std::string_view kStatsPath = "/_stats";
  // A generated file asked for under this prefix and any further segment ("/fail-once/3/…")
  // answers 500 with a short body to its first request and the file to the later ones.
  static constexpr std::string_view kFailOncePrefix = "/fail-once/";

 private:
  struct Entry {
    std::string bytes;
    std::string content_type;
    bool generated = false;
    std::uint64_t size = 0;
    std::uint64_t seed = 0;
  };
  class Server : public httplib::Server {
   public:
    int socket_fd() const { return svr_sock_; }
  };
  void handle(const httplib::Request& req, httplib::Response& res) const;

  std::unordered_map<std::string, Entry> routes_;
  mutable std::atomic<std::uint64_t> requests_{0};
  mutable std::atomic<std::uint64_t> generated_requests_{0};
  mutable std::mutex failed_mu_;
  mutable std::unordered_set<std::string> failed_;
  Server server_;
  std::thread thread_;
  int port_ = 0;
};

// Runs a started server in a child process (forked: call it before starting any thread) and
// returns that child's pid and the port; the child exits when `stop_fd` (the read end the
// parent keeps the write end of) closes. Returns pid -1 on failure.
struct ServerProcess {
  int pid = -1;
  int port = 0;
  int stop_fd = -1;  // close it to stop the server
};
// `port` 0 takes a free one; a fixed port (see free_port) lets documents name it beforehand.
ServerProcess fork_server(const std::function<void(BenchServer&)>& fill, int port = 0);
// A port that was free a moment ago on 127.0.0.1.
int free_port();
// Closes the stop pipe and waits for the server process.
void stop_server(ServerProcess& process);

}  // namespace tavrin::bench
