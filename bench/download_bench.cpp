// Download engine benchmark on loopback against a synthetic game.
//
//   bench_download [--scratch DIR] [--repeat N]
//
// Prints, per measurement, the median wall time, the engine's own time, CPU seconds and peak
// memory (the child process's maximum resident set) for: a cold download_all of the whole game
// and, paired with it in each round, the same URL list through `curl --parallel --parallel-max
// 16` (the reference), both served by nginx; a warm re-run where every file is in place; the
// game again from a server that answers every file's first request with 500 (a retry each),
// next to curl fetching that list twice; and single files of 1 MiB and 512 MiB, to show that
// memory does not grow with the file size. Each measured run is a fresh child process
// ("bench_download fetch LIST DIR"); the servers run in others. "bench_download serve DIR PORT"
// serves the game for runs by hand.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/http_client.h"
#include "game/download/download.h"
#include "game/download/target_registry.h"
#include "harness/bench_server.h"
#include "harness/child_run.h"
#include "harness/nginx_server.h"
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
  TargetRegistry targets;
  auto start = Clock::now();
  auto r = download_all({client, targets}, std::move(jobs), [](std::uint64_t, std::uint64_t) {});
  double ms = ms_since(start);
  if (!r) {
    std::fprintf(stderr, "fetch: %s\n", r.error().message().c_str());
    return 1;
  }
  std::printf("%.1f\n", ms);
  return 0;
}

// For measuring a run by hand (perf, strace): the game in DIR/www served by nginx on PORT,
// and DIR/game.list for "fetch", until standard input closes.
int serve_main(const fs::path& dir, int port) {
  SyntheticGame game = make_synthetic_game();
  write_tree(dir / "www", game.all());
  NginxServer nginx(dir / "www", dir / "nginx", port);
  if (!nginx.ok()) return 1;
  write_list(dir / "game.list", nginx.base(), game.all());
  std::printf("serving %s; list in %s\n", nginx.base().c_str(), (dir / "game.list").c_str());
  std::fflush(stdout);
  char c;
  while (std::fread(&c, 1, 1, stdin) == 1) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "fetch") == 0) return fetch_main(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "serve") == 0)
    return serve_main(fs::absolute(argv[2]), std::atoi(argv[3]));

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

  // The fault modes and the single files come from the generating server (forked before this
  // process starts any thread); the game itself from nginx, written to disk first.
  ServerProcess generator = fork_server([&](BenchServer& s) {
    s.add_game(game);
    s.add_generated(small);
    s.add_generated(large);
  });
  if (generator.pid < 0) {
    std::fprintf(stderr, "bench: cannot start the server\n");
    return 1;
  }
  write_tree(scratch / "www", files);
  NginxServer nginx(scratch / "www", scratch / "nginx", free_port());
  if (!nginx.ok()) {
    stop_server(generator);
    return 1;
  }
  const std::string gen_base = "http://127.0.0.1:" + std::to_string(generator.port);
  write_list(scratch / "game.list", nginx.base(), files);
  write_list(scratch / "small.list", gen_base, {small});
  write_list(scratch / "large.list", gen_base, {large});
  std::vector<Fetch> fetches;
  for (const auto& f : files) fetches.emplace_back(f.url_path, f.target);
  write_curl_config(scratch / "game.curl", nginx.base(), scratch / "curl", fetches);

  Series cold, reference, warm, retried, retried_curl, one_small, one_large;
  for (int r = 0; r < repeat; ++r) {
    fs::remove_all(scratch / "engine");
    cold.add(run_child(
        {self, "fetch", (scratch / "game.list").string(), (scratch / "engine").string()}));
    fs::remove_all(scratch / "curl");
    reference.add(run_child(curl_reference_args(scratch / "game.curl")));
    warm.add(run_child(
        {self, "fetch", (scratch / "game.list").string(), (scratch / "engine").string()}));

    // Fresh first requests for this round: every file fails once.
    const std::string fail_base =
        gen_base + std::string(BenchServer::kFailOncePrefix) + std::to_string(r);
    write_list(scratch / "retry.list", fail_base + "e", files);
    fs::remove_all(scratch / "engine");
    retried.add(run_child(
        {self, "fetch", (scratch / "retry.list").string(), (scratch / "engine").string()}));
    // curl reads the error bodies and keeps its connections; the list twice over is its retry.
    std::vector<Fetch> twice = fetches;
    twice.insert(twice.end(), fetches.begin(), fetches.end());
    write_curl_config(scratch / "retry.curl", fail_base + "c", scratch / "curl", twice);
    fs::remove_all(scratch / "curl");
    retried_curl.add(run_child(curl_reference_args(scratch / "retry.curl", false)));
  }
  for (const char* name : {"small", "large"}) {
    fs::remove_all(scratch / "single");
    Run run = run_child({self, "fetch", (scratch / (std::string(name) + ".list")).string(),
                         (scratch / "single").string()});
    (std::string(name) == "small" ? one_small : one_large).add(run);
  }
  stop_server(generator);

  print_series_heading(repeat);
  print_row("cold download_all (16 in flight)", cold, "download_all");
  print_row("curl --parallel --parallel-max 16", reference);
  print_row("warm re-run (all in place)", warm, "download_all");
  print_row("every file 500 once: download_all", retried, "download_all");
  print_row("every file 500 once: curl, list x2", retried_curl);
  print_row("single 1 MiB file", one_small, "download_all");
  print_row("single 512 MiB file", one_large, "download_all");
  std::printf(
      "\ncold / curl: %.2fx (paired rounds); warm re-check of %zu files: %.1f ms; with a retry "
      "per file / curl: %.2fx; 512 MiB vs 1 MiB peak: %+.1f MiB\n",
      median_ratio(cold, reference), files.size(), median(warm.inner),
      median_ratio(retried, retried_curl), (one_large.peak - one_small.peak) / 1024.0);
  fs::remove_all(scratch);
  bool ok = cold.ok && reference.ok && warm.ok && retried.ok && retried_curl.ok && one_small.ok &&
            one_large.ok;
  return ok ? 0 : 1;
}
