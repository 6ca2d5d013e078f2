/*
 * Runs commands as child processes, measures them, and condenses the figures of several rounds
 * into medians, ratios and printed rows. run_child yields one Run, and Series::add appends it to
 * the vectors of one measurement. Ratios match two Series by index, so both must be filled in the
 * same order, once per round. The rest prepares comparable conditions: curl configurations and
 * command lines for reference runs, and readings from /proc that show pending disk writes and
 * machine load.
 */
#include "harness/child_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

namespace tavrin::bench {

namespace fs = std::filesystem;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Deletes the scratch directory with everything in it and creates it anew, so the option must name
// a directory that can be lost. An unknown argument, or an option without its value, returns
// nothing before the disk is touched. A repeat count of 0 or one that is not a number becomes 1.
std::optional<BenchOptions> parse_bench_options(int argc, char** argv, fs::path default_scratch) {
  BenchOptions options;
  options.scratch = std::move(default_scratch);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--scratch" && i + 1 < argc)
      options.scratch = argv[++i];
    else if (a == "--repeat" && i + 1 < argc)
      options.repeat = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: %s [--scratch DIR] [--repeat N]\n", argv[0]);
      return std::nullopt;
    }
  }
  // Benchmarks start themselves again as children; this path holds even when argv[0] is relative
  // or was found through PATH.
  options.self = fs::read_symlink("/proc/self/exe").string();
  // What a previous run left, deleted and synced, costs nothing to the runs measured next.
  fs::remove_all(options.scratch);
  ::sync();
  fs::create_directories(options.scratch);
  options.scratch = fs::absolute(options.scratch);
  return options;
}

// Runs `args` with its standard output captured, and returns the time, CPU use and peak memory of
// that child. Returns a default Run if no pipe can be made.
Run run_child(const std::vector<std::string>& args) {
  int out[2];
  // Close-on-exec keeps both ends out of the new program, while the copy dup2 makes as descriptor
  // 1 does not carry the flag and survives.
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  std::fflush(nullptr);
  // Taken before the fork, so the wall time covers process creation, program loading and exit as
  // well as the work itself.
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
    // Reached only if execvp failed. The status 127, which shells also use for a command not
    // found, makes the run count as failed.
    std::_Exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  // Reads to the end before waiting: a child that filled the pipe would block in its write, and
  // waiting for it first would never end.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  // wait4 reports the usage of this child and the descendants it has waited for, so earlier runs
  // do not leak into the figures. On Linux ru_maxrss is in KiB.
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  run.wall_ms = ms_since(start);
  run.peak_kib = usage.ru_maxrss;
  run.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // A child that times itself prints its milliseconds as the first thing on standard output;
  // output that does not start with a number gives 0.
  run.inner_ms = std::atof(text.c_str());
  return run;
}

// Takes a copy because it sorts. For 4, 1, 3, 2 the result is 2.5, and an empty vector gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  // An even count has two middle values: the median lies halfway, not on the upper one.
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// Times are kept per round for the medians, while peak and the counters keep their largest value.
// One failed run marks the whole series as failed for good.
void Series::add(const Run& r) {
  wall.push_back(r.wall_ms);
  inner.push_back(r.inner_ms);
  cpu.push_back(r.cpu_s);
  peak = std::max(peak, r.peak_kib);
  requests = std::max(requests, r.requests);
  downloads = std::max(downloads, r.downloads);
  connections = std::max(connections, r.connections);
  ok = ok && r.ok;
}

void print_series_heading(int repeat) {
  std::printf(
      "\nmedian of %d paired rounds; cpu = user + system seconds of the child; peak = largest "
      "maximum resident set of the child process\n",
      repeat);
}

// A null `inner_label` leaves the inner time blank, and counters that are zero are not printed.
void print_row(const char* name, const Series& s, const char* inner_label) {
  std::printf("%-36s %8.0f ms", name, median(s.wall));
  if (inner_label)
    std::printf("  (%s %7.1f ms)", inner_label, median(s.inner));
  else
    std::printf("  %26s", "");
  std::printf("  cpu %5.2f s  peak %6.1f MiB", median(s.cpu), s.peak / 1024.0);
  if (s.requests || s.downloads)
    std::printf("  requests %5llu (files %5llu)", static_cast<unsigned long long>(s.requests),
                static_cast<unsigned long long>(s.downloads));
  if (s.connections)
    std::printf("  connections %3llu", static_cast<unsigned long long>(s.connections));
  std::printf("%s\n", s.ok ? "" : "  FAILED");
}

namespace {

// Divides round by round, so a disturbance that slows both sides of a round largely cancels out:
// 300 and 200 against 100 and 100 give 3 and 2. `least` is the smallest divisor allowed, which
// avoids dividing by zero, and rounds without a partner are ignored.
std::vector<double> paired_ratios(const std::vector<double>& a, const std::vector<double>& b,
                                  double least) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    r.push_back(a[i] / std::max(least, b[i]));
  return r;
}

Spread spread_of(std::vector<double> r) {
  if (r.empty()) return {};
  auto [lo, hi] = std::minmax_element(r.begin(), r.end());
  return {*lo, median(r), *hi};
}

// The first number of a line of /proc (a decimal with an optional fraction), or -1.
double leading_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // from_chars skips no leading blanks, hence the loop above, and stops at the first character
  // that does not belong to the number: "  1234 kB" gives 1234.
  double v = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() ? v : -1;
}

// Reads to the end of the stream rather than by file size, since files in /proc report a size of
// 0. A file that cannot be opened gives an empty string.
std::string read_text(const char* path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

double median_ratio(const Series& a, const Series& b) {
  return median(paired_ratios(a.wall, b.wall, 1.0));
}

// CPU times are in seconds, so the floor of 0.001 is one millisecond, the same as the 1.0 used for
// wall times.
double median_cpu_ratio(const Series& a, const Series& b) {
  return median(paired_ratios(a.cpu, b.cpu, 0.001));
}

Spread ratio_spread(const Series& a, const Series& b) {
  return spread_of(paired_ratios(a.wall, b.wall, 1.0));
}

Spread cpu_ratio_spread(const Series& a, const Series& b) {
  return spread_of(paired_ratios(a.cpu, b.cpu, 0.001));
}

std::string spread_text(const Spread& s) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "min %.2fx  median %.2fx  max %.2fx", s.min, s.median, s.max);
  return buf;
}

long unwritten_kib() {
  // The added newline lets a key match at the start of a line even on the first one, and the colon
  // keeps "Writeback:" from matching "WritebackTmp:". If either figure is missing the sum is
  // unknown, reported as -1.
  const std::string info = "\n" + read_text("/proc/meminfo");
  long total = 0;
  for (std::string_view key : {"\nDirty:", "\nWriteback:"}) {
    const std::size_t at = info.find(key);
    if (at == std::string::npos) return -1;
    const double kib = leading_number(std::string_view(info).substr(at + key.size()));
    if (kib < 0) return -1;
    total += static_cast<long>(kib);
  }
  return total;
}

// Syncs until little enough is left unwritten or the limit has passed. An unreadable figure never
// counts as settled, so it uses up the whole limit. The limit is checked only after a sync, so the
// recorded wait can exceed it.
void Writeback::settle() {
  const auto start = Clock::now();
  long kib = -1;
  for (;;) {
    ::sync();
    kib = unwritten_kib();
    if ((kib >= 0 && kib <= kLowKib) || Clock::now() - start >= limit_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ++runs_;
  if (kib >= 0 && kib <= kLowKib) ++settled_;
  highest_kib_ = std::max(highest_kib_, kib);
  longest_ms_ = std::max(longest_ms_, ms_since(start));
}

void Writeback::print() const {
  std::printf(
      "writeback settled before %d of %d timed runs (dirty + writeback at most %.1f MiB as a run "
      "started, waits up to %.0f ms)\n",
      settled_, runs_, highest_kib_ / 1024.0, longest_ms_);
}

// A negative low_ means no sample has been taken yet; an unreadable figure is skipped and leaves
// the range as it was.
void LoadAverage::sample() {
  const double now = leading_number(read_text("/proc/loadavg"));
  if (now < 0) return;
  low_ = low_ < 0 ? now : std::min(low_, now);
  high_ = std::max(high_, now);
}

void LoadAverage::print() const {
  std::printf("load average %.2f to %.2f (one-minute figure at each round's start and end)\n", low_,
              high_);
}

// curl pairs each output with its url in order, so the two lines must stay together. Names are
// written unescaped between double quotes and must contain neither quotes nor backslashes.
void write_curl_config(const fs::path& file, const std::string& base, const fs::path& dir,
                       const std::vector<Fetch>& fetches) {
  std::ofstream out(file);
  for (const auto& [path, target] : fetches)
    out << "url = \"" << base << path << "\"\noutput = \"" << (dir / target).string() << "\"\n";
}

namespace {

std::vector<std::string> curl_args(const fs::path& config, int parallel, bool fail) {
  std::vector<std::string> args = {
      "curl",     "--parallel",          "--parallel-max", std::to_string(parallel),
      "--silent", "--no-progress-meter", "--show-error",   "--create-dirs",
      "--config", config.string()};
  // With --fail an HTTP error status makes curl exit with an error, and so the run fails; without
  // it the error body is saved like any other.
  if (fail) args.push_back("--fail");
  return args;
}

// Inside single quotes the shell interprets nothing, so only a quote needs care: it closes the
// string, adds an escaped quote and opens it again. it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::vector<std::string> curl_reference_args(const fs::path& config, bool fail) {
  return curl_args(config, 16, fail);
}

// Builds a run that discards the bodies, with the list and the 16 parallel transfers divided among
// several curl processes: 4 processes get 4 each, 3 get 5 each.
std::vector<std::string> curl_floor_args(const fs::path& config, const std::string& base,
                                         const std::vector<Fetch>& fetches, int processes) {
  processes = std::max(1, processes);
  std::vector<std::ofstream> outs;
  std::vector<fs::path> files;
  for (int p = 0; p < processes; ++p) {
    files.push_back(config.string() + "." + std::to_string(p));
    outs.emplace_back(files.back());
  }
  // Deals the fetches out in turn; with 4 processes, fetch 5 goes to the configuration file with
  // index 1.
  for (std::size_t i = 0; i < fetches.size(); ++i)
    outs[i % outs.size()] << "url = \"" << base << fetches[i].first
                          << "\"\noutput = \"/dev/null\"\n";
  // Destroying the streams flushes and closes the files, which must be complete before curl reads
  // them.
  outs.clear();
  const int parallel = 16 / processes;
  if (processes == 1) return curl_args(files[0], parallel, true);
  // One shell starts them together and fails when one of them does; its CPU time and peak
  // include theirs.
  std::string script;
  // Each command goes to the background and its process id is saved at once, because the next one
  // overwrites $!.
  for (int p = 0; p < processes; ++p) {
    for (const auto& a : curl_args(files[p], parallel, true)) script += shell_quoted(a) + " ";
    script += "& p" + std::to_string(p) + "=$!; ";
  }
  // Waiting for a given id returns that process's exit status, which a bare wait would not. The &&
  // chain passes a failure on as the shell's own status, where run_child sees it.
  for (int p = 0; p < processes; ++p)
    script += std::string(p ? " && " : "") + "wait $p" + std::to_string(p);
  return {"sh", "-c", script};
}

}  // namespace tavrin::bench
