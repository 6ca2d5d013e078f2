/*
 * Reports the machine's memory, the heap chosen from it and the installed Java version as one JSON
 * reply. Memory is read from the kernel's text file and the Java version from the release files of
 * the runtimes folder. Missing information does not fail the command: only an error in finding the
 * data paths does. Each step has a variant that takes its input as an argument, so it can run on
 * given values.
 */
#include "app/system_info.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "support/file_io.h"
#include "support/json_reader.h"
#include "support/text.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {}  // namespace

std::uint64_t total_memory_mib_from(const fs::path& meminfo) {
  const auto text = read_file(meminfo);
  if (!text) return 0;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    // On a last line without a newline, the search gives npos and substr takes all that remains.
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    constexpr std::string_view kKey = "MemTotal:";
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t kb = 0;
    // Digits read without the locale, which could otherwise group them.
    const auto res = std::from_chars(line.data(), line.data() + line.size(), kb);
    // A MemTotal line without a readable number ends the search with 0, the same answer as a
    // missing file.
    if (res.ec != std::errc() || res.ptr == line.data()) return 0;
    // The file counts in KiB, so "MemTotal: 16384000 kB" gives 16000 MiB.
    return kb >> 10;
  }
  return 0;
}

std::uint64_t total_memory_mib() { return total_memory_mib_from("/proc/meminfo"); }

std::uint64_t total_memory_gb(std::uint64_t total_mib) {
  // 16000 MiB is 15.625 GiB and gives 16; an integer division would give 15.
  return static_cast<std::uint64_t>(std::round(static_cast<double>(total_mib) / 1024.0));
}

std::uint64_t auto_heap_mib(std::uint64_t total_mib) {
  // 16000 MiB gives 4000, 4096 MiB is raised to 2048 and 32768 MiB is lowered to 6144. Unknown
  // memory, passed as 0, also gets 2048.
  return std::clamp<std::uint64_t>(total_mib / 4, 2048, 6144);
}

std::uint64_t auto_memory_gb(std::uint64_t total_mib) { return auto_heap_mib(total_mib) / 1024; }

std::optional<std::string> java_version_from_release(std::string_view text) {
  // The equals sign is part of the key, so a line such as JAVA_VERSION_DATE= does not match.
  constexpr std::string_view kKey = "JAVA_VERSION=";
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Removed first, since a carriage return at the end would keep the closing quote from being
    // seen.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, kKey.size()) != kKey) continue;
    std::string_view v = line.substr(kKey.size());
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return std::string(v);
  }
  return std::nullopt;
}

std::optional<std::string> installed_java_version(const fs::path& runtimes) {
  std::error_code ec;
  fs::directory_iterator it(runtimes, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    // The release file sits at the runtime's root, or inside the bundle folder used by macOS
    // runtimes.
    for (const fs::path& release :
         {entry / "release", entry / "jre.bundle/Contents/Home/release"}) {
      auto text = read_file(release);
      // A file that cannot be used is skipped and the search goes on with the next candidate.
      if (!text || !valid_utf8(*text)) continue;
      if (auto v = java_version_from_release(*text)) return v;
    }
  }
  return std::nullopt;
}

std::string system_info_reply(const DataPaths& paths, std::uint64_t total_mib) {
  nlohmann::ordered_json reply;
  reply["totalMemoryGb"] = total_memory_gb(total_mib);
  reply["autoMemoryGb"] = auto_memory_gb(total_mib);
  auto java = installed_java_version(paths.runtimes);
  reply["java"] = json::or_null(java);
  reply["launcher"] = settings::kVersion;
  reply["store"] = false;
  return json::dump_compact(reply);
}

std::string system_info_reply(const DataPaths& paths) {
  return system_info_reply(paths, total_memory_mib());
}

Outcome<std::string> system_info() {
  auto paths = data_paths();
  if (!paths) return fail(std::move(paths).error());
  return system_info_reply(*paths);
}

}  // namespace tavrin
