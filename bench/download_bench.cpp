// Download engine benchmark against a loopback server holding a synthetic game.
//
//   bench_download [--scratch DIR] [--repeat N]
//
// Prints wall time and peak memory (the child process's maximum resident set) for: a cold
// download_all of the whole game; the same URL list through `curl --parallel --parallel-max
// 16` (the reference); a warm re-run where every file is in place; and single files of 1 MiB
// and 512 MiB, to show that memory does not grow with the file size. Each measured run is a
// fresh child process ("bench_download fetch LIST DIR"); the server runs in another one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/download/download.h"
#include "game/download/http_client.h"
#include "harness/bench_server.h"
#include "harness/child_run.h"
#include "harness/synthetic_game.h"

namespace fs = std::filesystem;
using namespace tavrin;
using namespace tavrin::bench;

namespace {

// "url \t size \t sha1 \t target" per line.
void write_list(const fs::path& file, const std::string& base,
                const std::vector<SyntheticFile>& files) {
  std::ofstream out(file);
  for (const auto& f : files)
    out << base << f.url_path << '\t' << f.size << '\t' << f.sha1 << '\t' << f.target << '\n';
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

  auto options = parse_bench_options(argc, argv, "bench-scratch");
  if (!options) return 2;
  const fs::path& scratch = options->scratch;
  const std::string& self = options->self;
  const int repeat = options->repeat;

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
  std::vector<Fetch> fetches;
  for (const auto& f : files) fetches.emplace_back(f.url_path, f.target);
  write_curl_config(scratch / "game.curl", base, scratch / "curl", fetches);

  Series cold, reference, warm, one_small, one_large;
  for (int r = 0; r < repeat; ++r) {
    fs::remove_all(scratch / "engine");
    cold.add(run_child(
        {self, "fetch", (scratch / "game.list").string(), (scratch / "engine").string()}));
    warm.add(run_child(
        {self, "fetch", (scratch / "game.list").string(), (scratch / "engine").string()}));
    fs::remove_all(scratch / "curl");
    reference.add(run_child(curl_reference_args(scratch / "game.curl")));
  }
  for (const char* name : {"small", "large"}) {
    fs::remove_all(scratch / "single");
    Run run = run_child({self, "fetch", (scratch / (std::string(name) + ".list")).string(),
                         (scratch / "single").string()});
    (std::string(name) == "small" ? one_small : one_large).add(run);
  }
  stop_server(server);

  print_series_heading(repeat);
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
