// Memory, automatic heap and installed Java version, for the settings screens and the launch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/data_paths.h"
#include "app/error.h"

namespace tavrin {

// Total physical memory in whole MiB (MemTotal of /proc/meminfo); 0 when unknown.
std::uint64_t total_memory_mib();
// The same from another meminfo file.
std::uint64_t total_memory_mib_from(const std::filesystem::path& meminfo);

// Memory in GiB, rounded to the nearest whole number, halves up.
std::uint64_t total_memory_gb(std::uint64_t total_mib);
// The automatic Java heap: a quarter of the memory, kept between 2048 and 6144 MiB.
std::uint64_t auto_heap_mib(std::uint64_t total_mib);
// That heap in whole GiB, rounded down.
std::uint64_t auto_memory_gb(std::uint64_t total_mib);

// The JAVA_VERSION value of a `release` file's text, outer double quotes removed.
std::optional<std::string> java_version_from_release(std::string_view text);
// The version of the first runtime under `runtimes` that declares one, in listing order.
std::optional<std::string> installed_java_version(const std::filesystem::path& runtimes);

// The `system_info` reply: {totalMemoryGb, autoMemoryGb, java, launcher, store}.
std::string system_info_reply(const DataPaths& paths, std::uint64_t total_mib);
std::string system_info_reply(const DataPaths& paths);
// The whole command: the reply, or the data-paths error.
Outcome<std::string> system_info();

}  // namespace tavrin
