// Debian's nginx serving a folder on 127.0.0.1 for the benchmarks: started as a child process
// with its own configuration (bench/nginx.conf.in) in a run folder, stopped when destroyed.
// The synthetic game is written to disk first (write_tree), since nginx serves files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "harness/synthetic_game.h"

namespace tavrin::bench {

// Writes every generated file at root + its url_path, and each (url path, bytes) document, and
// syncs.
void write_tree(const std::filesystem::path& root, const std::vector<SyntheticFile>& files,
                const std::vector<std::pair<std::string, std::string>>& documents = {});

class NginxServer {
 public:
  // `log_requests`: keep the path of every request served, for requests_since().
  NginxServer(std::filesystem::path root, std::filesystem::path run_dir, int port,
              bool log_requests = false);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Listening; otherwise the reason is on standard error.
  bool ok() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The paths of the requests served since the previous call (with log_requests).
  std::vector<std::string> requests_since();
  // The connections those requests came on.
  std::size_t connections() const { return connections_; }

 private:
  std::filesystem::path run_dir_;
  int port_ = 0;
  int pid_ = -1;
  bool logged_ = false;
  std::uintmax_t log_offset_ = 0;
  std::size_t connections_ = 0;
};

}  // namespace tavrin::bench
