// Personal-mod listing benchmark: 500 Fabric jars of 256 KiB in a personal-mods folder, and a
// loopback Modrinth answering the listing's two lookups (by digest, and the updates of the
// outdated quarter).
//
//   bench_listing [--scratch DIR] [--repeat N]
//
// Each round starts with an empty jar cache, as a fresh launcher does, and times the command's
// work in this process: the first listing (every jar read, hashed and inspected), a second one
// with nothing changed, and a third after one jar was rewritten. The jars' modification times
// are put an hour back, as in a folder the player filled earlier, and each round waits until
// their change times are as old as the cache asks (two seconds).
#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/http_client.h"
#include "game/modrinth/jar_cache.h"
#include "game/personal/personal_mods.h"
#include "harness/bench_server.h"
#include "harness/child_run.h"
#include "support/crypto.h"
#include "support/file_io.h"

namespace fs = std::filesystem;
using namespace tavrin;
using namespace tavrin::bench;

namespace {

constexpr int kJars = 500;
constexpr std::size_t kJarBytes = 256 * 1024;
constexpr const char* kGameVersion = "1.21.1";

// Bytes that do not compress, different for each seed.
std::string noise(std::uint64_t seed, std::size_t size) {
  std::string out(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : out) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    c = static_cast<char>(state >> 56);
  }
  return out;
}

// A jar whose members are stored, so that the file is about kJarBytes.
bool write_jar(const fs::path& path, int index, const std::string& data) {
  const bool outdated = index % 4 == 0;
  const std::string metadata =
      nlohmann::json{
          {"schemaVersion", 1},
          {"id", "mod" + std::to_string(index)},
          {"name", "Mod " + std::to_string(index)},
          {"version", "1.0." + std::to_string(index)},
          {"depends", {{"fabricloader", ">=0.15"}, {"minecraft", outdated ? "~1.20" : "1.21.x"}}},
      }
          .dump();
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) return false;
  auto add = [&](const char* name, const std::string& bytes) {
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    const zip_int64_t i = src ? zip_file_add(z, name, src, ZIP_FL_OVERWRITE) : -1;
    if (i < 0) {
      if (src) zip_source_free(src);
      return false;
    }
    return zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0) == 0;
  };
  if (!add("fabric.mod.json", metadata) || !add("data.bin", data) || zip_close(z) != 0) {
    zip_discard(z);
    return false;
  }
  return true;
}

// The switched-off list, held here alone.
class ListInMemory final : public DisabledModList {
 public:
  explicit ListInMemory(std::vector<std::string> list) : list_(std::move(list)) {}
  ListSave change(const std::function<bool(std::vector<std::string>&)>& edit) override {
    (void)edit(list_);
    return {};
  }
  std::vector<std::string> snapshot() override { return list_; }

 private:
  std::vector<std::string> list_;
};

// Until every file of `folder` was changed more than two seconds ago: the jar cache trusts a
// file only then.
void wait_until_settled(const fs::path& folder) {
  std::time_t last = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0) last = std::max(last, st.st_ctim.tv_sec);
  }
  while (std::time(nullptr) < last + 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void set_mtime(const fs::path& path, std::time_t seconds) {
  const std::timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string version_json(int index, const std::string& number) {
  const std::string project = std::to_string(index);
  return nlohmann::json{
      {"game_versions", {kGameVersion}},
      {"loaders", {"fabric"}},
      {"id", project + "-" + number},
      {"project_id", project},
      {"name", "Version " + number},
      {"version_number", number},
      {"dependencies", nlohmann::json::array()},
      {"version_type", "release"},
      {"files", nlohmann::json::array()},
  }
      .dump();
}

// The lookup's answer: the known digests among those asked, each with its version.
std::string answer(const std::string& body, const std::unordered_map<std::string, int>& known,
                   const std::string& number) {
  const auto request = nlohmann::json::parse(body, nullptr, false);
  std::string out = "{";
  if (request.is_object() && request["hashes"].is_array()) {
    for (const auto& h : request["hashes"]) {
      if (!h.is_string()) continue;
      auto it = known.find(h.get<std::string>());
      if (it == known.end()) continue;
      if (out.size() > 1) out += ',';
      out += nlohmann::json(it->first).dump() + ":" + version_json(it->second, number);
    }
  }
  return out + "}";
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_bench_options(argc, argv, "bench-scratch-listing");
  if (!options) return 2;
  const fs::path folder = options->scratch / "personal-mods";
  fs::create_directories(folder);
  const std::time_t an_hour_ago = std::time(nullptr) - 3600;

  // Nine digests in ten are known to Modrinth.
  std::unordered_map<std::string, int> known;
  for (int i = 0; i < kJars; ++i) {
    const fs::path jar = folder / ("mod-" + std::to_string(i) + ".jar");
    if (!write_jar(jar, i, noise(static_cast<std::uint64_t>(i), kJarBytes))) {
      std::fprintf(stderr, "cannot write %s\n", jar.c_str());
      return 1;
    }
    set_mtime(jar, an_hour_ago);
    auto bytes = read_file(jar);
    if (bytes && i % 10 != 9) known.emplace(crypto::sha512_hex(*bytes), i);
  }

  BenchServer server;
  server.add_post("/v2/version_files",
                  [&](const std::string& body) { return answer(body, known, "1.0"); });
  server.add_post("/v2/version_files/update",
                  [&](const std::string& body) { return answer(body, known, "2.0"); });
  server.start();
  const modrinth::Endpoints endpoints{server.url("/v2")};
  ListInMemory disabled({"mod-3.jar", "mod-7.jar"});
  ReplacementsInFlight in_flight;

  auto list = [&](modrinth::JarCache& jars, std::string& out) {
    const auto start = Clock::now();
    const http::Client client = launcher_http_client();  // as the command does
    out = list_personal_mods(client, endpoints, jars, in_flight, folder, disabled, kGameVersion);
    return ms_since(start);
  };

  std::vector<double> first, second, changed;
  bool ok = true;
  std::size_t updates = 0;
  for (int round = 0; round < options->repeat; ++round) {
    wait_until_settled(folder);
    modrinth::JarCache jars;
    std::string a, b, c;
    first.push_back(list(jars, a));
    second.push_back(list(jars, b));
    // One jar rewritten with other bytes of its size: read again, the rest not.
    const fs::path one = folder / "mod-42.jar";
    write_jar(one, 42, noise(1000 + static_cast<std::uint64_t>(round), kJarBytes));
    set_mtime(one, an_hour_ago + 1 + round);
    changed.push_back(list(jars, c));
    const auto listed = nlohmann::json::parse(a, nullptr, false);
    ok = ok && a == b && listed.is_array() && listed.size() == kJars &&
         nlohmann::json::parse(c, nullptr, false).size() == kJars;
    updates = 0;
    for (const auto& m : listed)
      if (m["status"]["kind"] == "update") ++updates;
  }

  std::printf(
      "\n%d jars of %zu KiB, %zu offered an update; median of %d rounds, each with an "
      "empty cache\n",
      kJars, kJarBytes / 1024, updates, options->repeat);
  std::printf("%-36s %8.1f ms\n", "first listing", median(first));
  std::printf("%-36s %8.1f ms  (target <= 50 ms, two lookups included)\n",
              "second listing, nothing changed", median(second));
  std::printf("%-36s %8.1f ms\n", "third listing, one jar changed", median(changed));
  if (!ok) std::printf("FAILED: the listings differ or miss jars\n");
  fs::remove_all(options->scratch);
  return ok ? 0 : 1;
}
