// Download engine benchmark against a loopback server holding a synthetic game.
//
//   bench_download [--scratch DIR] [--repeat N]
//
// Prints wall time and peak memory (the child process's maximum resident set) for: a cold
// download_all of the whole game; the same URL list through `curl --parallel --parallel-max
// 16` (the reference); a warm re-run where every file is in place; and single files of 1 MiB
// and 512 MiB, to show that memory does not grow with the file size. Each measured run is a
// fresh child process ("bench_download fetch LIST DIR"); the server runs in another one.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/download/download.h"
#include "game/download/http_client.h"
#include "harness/bench_server.h"
#include "harness/synthetic_game.h"

namespace fs = std::filesystem;
using namespace tavrin;
using namespace tavrin::bench;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// "url \t size \t sha1 \t target" per line.
void write_list(const fs::path& file, const std::string& base,
                const std::vector<SyntheticFile>& files) {
  std::ofstream out(file);
  for (const auto& f : files)
    out << base << f.url_path << '\t' << f.size << '\t' << f.sha1 << '\t' << f.target << '\n';
}

void write_curl_config(const fs::path& file, const std::string& base, const fs::path& dir,
                       const std::vector<SyntheticFile>& files) {
  std::ofstream out(file);
  for (const auto& f : files)
    out << "url = \"" << base << f.url_path << "\"\noutput = \"" << (dir / f.target).string()
        << "\"\n";
}

int fetch_main(const char* list, const char* dir) {
  std::vector<Download> jobs;
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string url, size, sha1, target;
    std::getline(fields, url, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, sha1, '\t');
    std::getline(fields, target, '\t');
    jobs.push_back(
        Download{std::stoull(size), FileHash::sha1(sha1), url, fs::path(dir) / target, false});
  }
  auto client = launcher_http_client();
  auto start = Clock::now();
  auto r = download_all(client, std::move(jobs), [](std::uint64_t, std::uint64_t) {});
  double ms = ms_since(start);
  if (!r) {
    std::fprintf(stderr, "fetch: %s\n", r.error().message().c_str());
    return 1;
  }
  std::printf("%.1f\n", ms);
  return 0;
}

struct Run {
  double wall_ms = 0;
  double inner_ms = 0;  // download_all alone, for the engine's runs
  long peak_kib = 0;
  bool ok = false;
};

Run run_child(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) return {};
  std::fflush(nullptr);
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::_Exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  run.wall_ms = ms_since(start);
  run.peak_kib = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.inner_ms = std::atof(text.c_str());
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Series {
  std::vector<double> wall, inner;
  long peak = 0;
  bool ok = true;
  void add(const Run& r) {
    wall.push_back(r.wall_ms);
    inner.push_back(r.inner_ms);
    peak = std::max(peak, r.peak_kib);
    ok = ok && r.ok;
  }
};

void print_row(const char* name, const Series& s, bool inner) {
  std::printf("%-34s %10.0f ms", name, median(s.wall));
  if (inner)
    std::printf("  (download_all %8.1f ms)", median(s.inner));
  else
    std::printf("  %26s", "");
  std::printf("  peak %7.1f MiB%s\n", s.peak / 1024.0, s.ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "fetch") == 0) return fetch_main(argv[2], argv[3]);

  fs::path scratch = "bench-scratch";
  int repeat = 3;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--scratch" && i + 1 < argc)
      scratch = argv[++i];
    else if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: %s [--scratch DIR] [--repeat N]\n", argv[0]);
      return 2;
    }
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  scratch = fs::absolute(scratch);

  auto gen_start = Clock::now();
  SyntheticGame game = make_synthetic_game();
  SyntheticFile small = make_generated_file("/single/small.bin", "small.bin", 1ull << 20, 7);
  SyntheticFile large = make_generated_file("/single/large.bin", "large.bin", 512ull << 20, 8);
  auto files = game.all();
  std::printf(
      "synthetic game: %zu assets, %zu libraries, client jar %.0f MiB; %zu files, %.1f MiB "
      "(generated in %.0f ms)\n",
      game.assets.size(), game.libraries.size(), game.client.size / 1048576.0, files.size(),
      game.total_bytes() / 1048576.0, ms_since(gen_start));

  // Forked before this process starts any thread.
  ServerProcess server = fork_server([&](BenchServer& s) {
    s.add_game(game);
    s.add_generated(small);
    s.add_generated(large);
  });
  if (server.pid < 0) {
    std::fprintf(stderr, "bench: cannot start the server\n");
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port);
  write_list(scratch / "game.list", base, files);
  write_list(scratch / "small.list", base, {small});
  write_list(scratch / "large.list", base, {large});
  write_curl_config(scratch / "game.curl", base, scratch / "curl", files);

  Series cold, reference, warm, one_small, one_large;
  for (int r = 0; r < repeat; ++r) {
    fs::remove_all(scratch / "engine");
    cold.add(run_child(
        {self, "fetch", (scratch / "game.list").string(), (scratch / "engine").string()}));
    warm.add(run_child(
        {self, "fetch", (scratch / "game.list").string(), (scratch / "engine").string()}));
    fs::remove_all(scratch / "curl");
    reference.add(run_child({"curl", "--parallel", "--parallel-max", "16", "--silent",
                             "--no-progress-meter", "--show-error", "--fail", "--create-dirs",
                             "--config", (scratch / "game.curl").string()}));
  }
  for (const char* name : {"small", "large"}) {
    fs::remove_all(scratch / "single");
    Run run = run_child({self, "fetch", (scratch / (std::string(name) + ".list")).string(),
                         (scratch / "single").string()});
    (std::string(name) == "small" ? one_small : one_large).add(run);
  }
  stop_server(server);

  std::printf("\nmedian of %d runs; peak = largest maximum resident set of the child process\n",
              repeat);
  print_row("cold download_all (16 in flight)", cold, true);
  print_row("curl --parallel --parallel-max 16", reference, false);
  print_row("warm re-run (all in place)", warm, true);
  print_row("single 1 MiB file", one_small, true);
  print_row("single 512 MiB file", one_large, true);
  double ratio = median(cold.wall) / std::max(1.0, median(reference.wall));
  std::printf(
      "\ncold / curl: %.2fx; warm re-check of %zu files: %.1f ms; 512 MiB vs 1 MiB peak: "
      "%+.1f MiB\n",
      ratio, files.size(), median(warm.inner), (one_large.peak - one_small.peak) / 1024.0);
  fs::remove_all(scratch);
  bool ok = cold.ok && reference.ok && warm.ok && one_small.ok && one_large.ok;
  return ok ? 0 : 1;
}
