// Console parser benchmark: the game's log4j XML output through the standard-output parser,
// and the start-up rebuild of the console from a 4 MiB game-output.log.
//
//   bench_console [--scratch DIR] [--repeat N]
//
// Two streams of up to 4 MiB, what start-up reads: a realistic one (events as the game writes
// them with log4j's XMLLayout: CDATA messages, some stack traces, plain standard-error lines
// between them) and an entity-heavy one (one event whose message is escaped text made only of
// the five XML entities, the worst case for decoding). For each it prints the median time and
// MB/s of feeding the lines to feed_stdout_line, and of rebuild_console over the same bytes
// written as game-output.log.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "game/console/console.h"
#include "game/console/console_rebuild.h"
#include "game/console/log4j_event.h"
#include "harness/child_run.h"
#include "support/file_io.h"

namespace fs = std::filesystem;
using namespace tavrin;
using namespace tavrin::bench;

namespace {

constexpr std::size_t kStreamBytes = kConsoleLogTail;  // what start-up reads at most

// Deterministic choices without the C library's generator.
struct Sequence {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  }
};

std::string start_tag(std::string_view logger, std::uint64_t ms, std::string_view level,
                      std::string_view thread) {
  return "<log4j:Event logger=\"" + std::string(logger) + "\" timestamp=\"" + std::to_string(ms) +
         "\" level=\"" + std::string(level) + "\" thread=\"" + std::string(thread) + "\">";
}

// Events as the game writes them, one element per line, up to the size start-up reads.
std::string realistic_stream() {
  static const char* kLoggers[] = {"net.minecraft.client.Minecraft", "net.fabricmc.loader.impl",
                                   "net.minecraft.server.MinecraftServer",
                                   "com.mojang.blaze3d.platform.GLX", "net.minecraft.world.level"};
  static const char* kThreads[] = {"Render thread", "Worker-Main-3", "Server thread", "Download-2",
                                   "IO-Worker-12"};
  static const char* kWords[] = {"Loading",         "chunk", "resource", "pack",
                                 "minecraft:stone", "sound", "texture",  "atlas",
                                 "Reloading",       "for",   "player",   "Joueur",
                                 "détecté",         "12.5",  "ms",       "[x=12, y=64, z=-3]"};
  Sequence seq{42};
  std::string out;
  std::uint64_t ms = 1'700'000'000'000;
  for (;;) {
    std::string event;
    const auto pick = seq.next();
    if (pick % 17 == 0) {
      event = "WARNING: an illegal reflective access operation has occurred\n";
    } else {
      const char* level = pick % 23 == 0 ? "ERROR" : pick % 7 == 0 ? "WARN" : "INFO";
      event = start_tag(kLoggers[pick % 5], ms += pick % 50, level, kThreads[(pick >> 3) % 5]);
      event += "\n  <log4j:Message><![CDATA[";
      const std::size_t words = 4 + seq.next() % 24;
      for (std::size_t w = 0; w < words; ++w) {
        if (w) event += ' ';
        event += kWords[seq.next() % 16];
      }
      event += "]]></log4j:Message>\n";
      if (pick % 23 == 0) {
        event += "  <log4j:Throwable><![CDATA[java.lang.IllegalStateException: nope\n";
        for (int f = 0; f < 20; ++f)
          event += "\tat net.minecraft.class_" + std::to_string(seq.next() % 9000) + ".method_" +
                   std::to_string(seq.next() % 20000) +
                   "(SourceFile:" + std::to_string(seq.next() % 900) + ")\n";
        event += "]]></log4j:Throwable>\n";
      }
      event += "</log4j:Event>\n";
    }
    if (out.size() + event.size() > kStreamBytes) return out;
    out += event;
  }
}

// One event whose message, as escaped text, is nothing but entities and fills the rest.
std::string entity_stream() {
  static const char* kEntities[] = {"&lt;", "&gt;", "&quot;", "&apos;", "&amp;"};
  std::string out = start_tag("net.minecraft.client.gui.components.ChatComponent",
                              1'700'000'000'000, "INFO", "Render thread");
  out += "\n  <log4j:Message>";
  const std::string end = "</log4j:Message>\n</log4j:Event>\n";
  for (std::size_t k = 0;; ++k) {
    const std::string_view e = kEntities[k % 5];
    if (out.size() + e.size() + end.size() > kStreamBytes) break;
    out += e;
  }
  return out + end;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return lines;
}

struct Figures {
  double ms = 0;
  std::size_t entries = 0;
};

Figures parse_once(const std::vector<std::string_view>& lines) {
  const auto start = Clock::now();
  PendingEvent pending;
  std::size_t entries = 0;
  for (auto line : lines)
    if (feed_stdout_line(pending, line)) ++entries;
  if (parse_log4j_event(pending)) ++entries;
  return {ms_since(start), entries};
}

Figures rebuild_once(const fs::path& log) {
  Console console;
  const auto start = Clock::now();
  rebuild_console(console, log);
  return {ms_since(start), console_entries_after(console, 0).entries.size()};
}

void report(const char* what, std::size_t bytes, const std::vector<Figures>& runs) {
  std::vector<double> ms;
  for (const auto& r : runs) ms.push_back(r.ms);
  const double m = median(ms);
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%-34s %9.1f ms  %8.1f MB/s  (%zu bytes, %zu entries)\n", what, m,
              m > 0 ? mb / (m / 1000.0) : 0.0, bytes, runs.front().entries);
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_bench_options(argc, argv, "build-bench/bench-scratch-console");
  if (!options) return 2;
  struct Stream {
    const char* name;
    std::string text;
  };
  const Stream streams[] = {{"realistic", realistic_stream()}, {"entity-heavy", entity_stream()}};
  std::printf("\nconsole parser: median of %d runs\n", options->repeat);
  for (const auto& s : streams) {
    const auto lines = lines_of(s.text);
    std::vector<Figures> parsed, rebuilt;
    for (int i = 0; i < options->repeat; ++i) parsed.push_back(parse_once(lines));
    const fs::path log = options->scratch / (std::string(s.name) + "-game-output.log");
    if (!write_file(log, s.text)) {
      std::fprintf(stderr, "bench: cannot write %s\n", log.c_str());
      return 1;
    }
    for (int i = 0; i < options->repeat; ++i) rebuilt.push_back(rebuild_once(log));
    report((std::string(s.name) + ": feed_stdout_line").c_str(), s.text.size(), parsed);
    report((std::string(s.name) + ": rebuild_console").c_str(), s.text.size(), rebuilt);
  }
  return 0;
}
