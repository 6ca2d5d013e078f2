// What the benchmarks share around their measured runs: the command line, child processes
// timed with their peak memory, medians over a series, and the curl reference run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::bench {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start);

// "[--scratch DIR] [--repeat N]", with the benchmark's own executable for its child runs.
struct BenchOptions {
  std::filesystem::path scratch;  // absolute, emptied
  int repeat = 3;
  std::string self;
};
// Prints the usage and gives none on any other argument; otherwise empties the scratch folder
// and syncs.
std::optional<BenchOptions> parse_bench_options(int argc, char** argv,
                                                std::filesystem::path default_scratch);

struct Run {
  double wall_ms = 0;
  double inner_ms = 0;  // the number the child printed: its measured call alone
  double cpu_s = 0;     // user and system time of the child
  long peak_kib = 0;
  std::uint64_t requests = 0, downloads = 0;  // served during the run, where counted
  std::uint64_t connections = 0;              // opened to the server, where counted
  bool ok = false;
};

// Runs `args` (the program looked up on PATH) in a child process, its standard output read
// for the inner time; wall time, CPU time and maximum resident set come from the child as a
// whole.
Run run_child(const std::vector<std::string>& args);

double median(std::vector<double> v);

// The runs of one measurement: medians of the times, the largest peak and counts.
struct Series {
  std::vector<double> wall, inner, cpu;
  long peak = 0;
  std::uint64_t requests = 0, downloads = 0, connections = 0;
  bool ok = true;
  void add(const Run& r);
};

// The line above the result rows.
void print_series_heading(int repeat);
// One result row: median wall time, the child's own measure when it printed one, median CPU
// seconds and the largest peak.
void print_row(const char* name, const Series& s, const char* inner_label = nullptr);
// Each round's a / b, the median of those; rounds are paired (run back to back).
double median_ratio(const Series& a, const Series& b);
// The same for their CPU seconds.
double median_cpu_ratio(const Series& a, const Series& b);

// The lowest, median and highest of the paired ratios.
struct Spread {
  double min = 0, median = 0, max = 0;
};
Spread ratio_spread(const Series& a, const Series& b);
Spread cpu_ratio_spread(const Series& a, const Series& b);
// "min 0.71x  median 0.74x  max 0.80x"
std::string spread_text(const Spread& s);

// Written data not yet on disk slows whatever runs while the kernel writes it back (after a
// large delete, also the discard of its blocks): before each timed run, settle() syncs, then waits
// until the Dirty and Writeback counters of /proc/meminfo are low together, syncing again while
// they are not, for at most `limit`. It keeps what it saw for print().
class Writeback {
 public:
  static constexpr long kLowKib = 4096;
  explicit Writeback(std::chrono::milliseconds limit = std::chrono::seconds(30)) : limit_(limit) {}
  void settle();
  // "writeback settled before 40 of 40 timed runs (dirty + writeback at most 1.2 MiB, waits up
  // to 310 ms)".
  void print() const;

 private:
  std::chrono::milliseconds limit_;
  int runs_ = 0, settled_ = 0;
  long highest_kib_ = 0;  // Dirty + Writeback as each run started
  double longest_ms_ = 0;
};

// Dirty + Writeback of /proc/meminfo in KiB, or -1.
long unwritten_kib();

// The load average over the rounds: sample() reads /proc/loadavg's one-minute figure.
class LoadAverage {
 public:
  void sample();
  // "load average 0.4 to 1.1 (one-minute figure at each round's start and end)"
  void print() const;

 private:
  double low_ = -1, high_ = -1;
};

// One file to fetch: its path on the server and where it goes under the target folder.
using Fetch = std::pair<std::string, std::string>;
// A curl configuration fetching each file from `base` into `dir`.
void write_curl_config(const std::filesystem::path& file, const std::string& base,
                       const std::filesystem::path& dir, const std::vector<Fetch>& fetches);
// The reference run: curl with that configuration, 16 transfers at a time; with `fail`, an
// error status fails its transfer (and ends its connection), else its body is saved.
std::vector<std::string> curl_reference_args(const std::filesystem::path& config, bool fail = true);

// The HTTP floors: the same requests with every body thrown away (into /dev/null), by one curl
// with 16 transfers at a time, or by `processes` curl processes at once sharing out the list
// in turn, 16 / `processes` transfers each. Writes the configurations beside `config`.
std::vector<std::string> curl_floor_args(const std::filesystem::path& config,
                                         const std::string& base, const std::vector<Fetch>& fetches,
                                         int processes = 1);

}  // namespace tavrin::bench
