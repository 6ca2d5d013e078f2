/*
 * Puts the files to be served on disk, runs nginx over them as a child process and reads back from
 * its access log what was asked of it. The constructor fills in a configuration template, forks,
 * and sets pid_ only once the port accepts a connection, so ok() and the destructor both hang on
 * that one field. requests_since() moves log_offset_ through the log, so a call picks up where the
 * one before stopped and also renews the count that connections() gives.
 */
#include "harness/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace tavrin::bench {

namespace fs = std::filesystem;

namespace {

// The search resumes behind the inserted text, so a value that contains its own marker is not
// expanded again. `what` must not be empty: it would match at every position and the loop would
// not end.
std::string replace_all(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

void write_tree(const fs::path& root, const std::vector<SyntheticFile>& files,
                const std::vector<std::pair<std::string, std::string>>& documents) {
  std::vector<char> buf(1 << 20);
  for (const auto& f : files) {
    // The leading slash has to go: joined to an absolute path, fs::path drops `root` altogether.
    // An empty url_path makes substr throw.
    const fs::path path = root / f.url_path.substr(1);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // The one buffer serves every file: 2.5 MiB goes out as 1, 1 and 0.5 MiB. A size of 0 skips
    // the loop and leaves the empty file that opening created.
    for (std::uint64_t off = 0; off < f.size; off += buf.size()) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), f.size - off));
      generated_bytes(f.seed, off, buf.data(), n);
      out.write(buf.data(), static_cast<std::streamsize>(n));
    }
  }
  for (const auto& [url_path, bytes] : documents) {
    const fs::path path = root / url_path.substr(1);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // On disk before any clock starts: its write-back would otherwise run during the first runs.
  ::sync();
}

NginxServer::NginxServer(fs::path root, fs::path run_dir, int port, bool log_requests)
    : run_dir_(std::move(run_dir)), port_(port), logged_(log_requests) {
  fs::create_directories(run_dir_);
  std::ifstream in(fs::path(TAVRIN_BENCH_SOURCE_DIR) / "nginx.conf.in");
  std::stringstream text;
  text << in.rdbuf();
  std::string conf = text.str();
  // An unreadable template and an empty one look the same here; pid_ stays -1, so ok() is false.
  if (conf.empty()) {
    std::fprintf(stderr, "bench: cannot read nginx.conf.in\n");
    return;
  }
  const fs::path log = run_dir_ / "access.log";
  conf = replace_all(conf, "@ACCESS_LOG@", log_requests ? log.string() + " served" : "off");
  conf = replace_all(conf, "@RUN@", run_dir_.string());
  conf = replace_all(conf, "@ROOT@", fs::absolute(root).string());
  conf = replace_all(conf, "@PORT@", std::to_string(port));
  const fs::path conf_path = run_dir_ / "nginx.conf";
  std::ofstream(conf_path) << conf;

  // Puts out what is still buffered before nginx can write to the same streams.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return;
  if (pid == 0) {
    // With "daemon off;" nginx stays in the foreground, so the forked pid remains the master
    // process that the destructor signals and waits for.
    const std::string prefix = run_dir_.string() + "/", conf_arg = conf_path.string();
    ::execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", conf_arg.c_str(), "-g", "daemon off;",
             static_cast<char*>(nullptr));
    // Reached only when execlp failed; _Exit then ends the child without running the exit handlers
    // it inherited from the parent.
    std::perror("bench: nginx");
    std::_Exit(127);
  }
  // Up to ten seconds for the workers to listen.
  for (int i = 0; i < 1000; ++i) {
    if (accepts(port)) {
      pid_ = pid;
      return;
    }
    // An nginx that has already exited, say over a bad configuration, ends the wait early instead
    // of using up all 1000 tries.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "bench: nginx does not listen on port %d (see %s)\n", port,
               (run_dir_ / "error.log").c_str());
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

NginxServer::~NginxServer() {
  // The check matters: kill() with a pid of -1 would signal every process the user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::vector<std::string> NginxServer::requests_since() {
  std::vector<std::string> out;
  if (!logged_) return out;
  std::ifstream in(run_dir_ / "access.log");
  in.seekg(static_cast<std::streamoff>(log_offset_));
  std::string line;
  std::set<std::string> connections;
  while (std::getline(in, line)) {
    // getline drops the newline, so it is added back: a line of 40 characters moves the offset by
    // 41. Counting before the check below keeps skipped lines from being read again.
    log_offset_ += line.size() + 1;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    // The text before the first space tells connections apart: three lines starting with 7 and one
    // with 8 give four requests on two connections. The set is new in each call, so a connection
    // kept open across two calls counts in both.
    connections.insert(line.substr(0, space));
    out.push_back(line.substr(space + 1));
  }
  connections_ = connections.size();
  return out;
}

}  // namespace tavrin::bench
