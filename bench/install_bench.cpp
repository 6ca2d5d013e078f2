// Game installation benchmark against a loopback server holding the synthetic game of the
// download benchmark, published as the game's hosts publish it (version list, version JSON,
// Fabric profile, asset index, Java runtime index and manifest).
//
//   bench_install [--scratch DIR] [--repeat N]
//
// Prints wall time, CPU seconds, peak memory (the child's maximum resident set) and the
// requests served for: a cold install_game into an empty data folder; as the reference, paired
// with it in each round, the same files fetched by `curl --parallel --parallel-max 16`; a warm
// re-run on the installed folder; and the HTTP floors, the same requests into /dev/null by one
// curl and by four at once. Connections are counted from the server's log. Each measured run is a
// fresh child process, started once writeback has settled; nginx serves the game from disk. The
// rounds alternate which side runs first, and each ratio is given as the lowest, median and
// highest of its rounds, with the load average seen.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/http_client.h"
#include "game/download/target_registry.h"
#include "game/install/install_game.h"
#include "game/java/install_java.h"
#include "harness/bench_server.h"
#include "harness/child_run.h"
#include "harness/nginx_server.h"
#include "harness/synthetic_game.h"

namespace fs = std::filesystem;
using namespace tavrin;
using namespace tavrin::bench;
using nlohmann::ordered_json;

namespace {

const GameTarget kTarget{"1.21.1", "0.16.9"};
constexpr const char* kComponent = "java-runtime-delta";
constexpr std::size_t kFabricLibraries = 3;  // the last libraries, in the Fabric profile's form

std::string sha1_of(const std::string& bytes) {
  DownloadHasher h(FileHash::Kind::Sha1);
  h.update(bytes);
  return h.finish_hex();
}

InstallEndpoints endpoints_for(const std::string& base) {
  return InstallEndpoints{base, base + "/fabric", base + "/objects", base + "/runtime"};
}

// Everything the server holds and every URL path a cold installation fetches.
struct Published {
  std::vector<std::pair<std::string, std::string>> documents;  // path, bytes
  std::vector<SyntheticFile> files;                            // generated files
  std::vector<Fetch> fetched;                                  // url path, target under the root
};

Published publish(const SyntheticGame& game, const std::string& base) {
  Published out;
  const std::string fabric_id = fabric_profile_id(kTarget);

  // Java runtime: a few folders and files, one link.
  ordered_json runtime_files = ordered_json::object();
  for (const char* dir : {"bin", "lib", "conf", "legal"})
    runtime_files[dir] = {{"type", "directory"}};
  const std::vector<std::pair<std::string, std::uint64_t>> runtime = {
      {"bin/java", 16 * 1024},
      {"lib/modules", 6ull << 20},
      {"lib/libjvm.so", 2ull << 20},
      {"lib/libjava.so", 200 * 1024},
      {"lib/libzip.so", 90 * 1024},
      {"conf/security/java.security", 60 * 1024},
      {"release", 1200},
      {"legal/LICENSE", 20 * 1024}};
  std::uint64_t seed = 777000;
  for (const auto& [rel, size] : runtime) {
    SyntheticFile f = make_generated_file(
        "/runtime-files/" + rel, "runtimes/" + std::string(kComponent) + "/" + rel, size, ++seed);
    runtime_files[rel] = {
        {"type", "file"},
        {"executable", rel == "bin/java"},
        {"downloads", {{"raw", {{"url", base + f.url_path}, {"sha1", f.sha1}, {"size", f.size}}}}}};
    out.files.push_back(f);
    out.fetched.emplace_back(f.url_path, f.target);
  }
  runtime_files["bin/javaw"] = {{"type", "link"}, {"target", "java"}};
  const std::string runtime_manifest = ordered_json{{"files", runtime_files}}.dump();
  const std::string runtime_index =
      ordered_json{
          {"linux",
           {{kComponent,
             ordered_json::array({{{"manifest", {{"url", base + "/runtime/manifest.json"}}}}})}}}}
          .dump();

  // Libraries: most in the version JSON's form, the last few in the Fabric profile's.
  ordered_json vanilla_libs = ordered_json::array(), fabric_libs = ordered_json::array();
  for (std::size_t i = 0; i < game.libraries.size(); ++i) {
    const SyntheticFile& f = game.libraries[i];
    const std::string rel = f.target.substr(std::string("libraries/").size());
    const std::string name = "org.example:lib" + std::to_string(i) + ":1.0";
    if (i + kFabricLibraries >= game.libraries.size())
      fabric_libs.push_back(
          {{"name", name}, {"url", base + "/maven/"}, {"sha1", f.sha1}, {"size", f.size}});
    else
      vanilla_libs.push_back(
          {{"name", name},
           {"downloads",
            {{"artifact",
              {{"path", rel}, {"sha1", f.sha1}, {"size", f.size}, {"url", base + f.url_path}}}}}});
  }

  SyntheticFile logging = make_generated_file(
      "/logging/client-1.21.2.xml", "assets/log_configs/client-1.21.2.xml", 3 * 1024, 777999);
  out.files.push_back(logging);

  ordered_json objects = ordered_json::object();
  for (std::size_t i = 0; i < game.assets.size(); ++i)
    objects["minecraft/asset/" + std::to_string(i)] = {{"hash", game.assets[i].sha1},
                                                       {"size", game.assets[i].size}};
  const std::string asset_index = ordered_json{{"objects", objects}}.dump();

  const std::string vanilla = ordered_json{
      {"id", kTarget.version},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"assetIndex",
       {{"id", "17"},
        {"sha1", sha1_of(asset_index)},
        {"size", asset_index.size()},
        {"url", base + "/indexes/17.json"}}},
      {"downloads",
       {{"client",
         {{"sha1", game.client.sha1},
          {"size", game.client.size},
          {"url", base + game.client.url_path}}}}},
      {"javaVersion", {{"component", kComponent}, {"majorVersion", 21}}},
      {"libraries", vanilla_libs},
      {"logging",
       {{"client",
         {{"argument", "-Dlog4j.configurationFile=${path}"},
          {"file",
           {{"id", "client-1.21.2.xml"},
            {"sha1", logging.sha1},
            {"size", logging.size},
            {"url", base + logging.url_path}}}}}}},
      {"type", "release"}}.dump();
  const std::string version_list =
      ordered_json{{"versions",
                    ordered_json::array({{{"id", kTarget.version},
                                          {"url", base + "/packages/" + kTarget.version + ".json"},
                                          {"sha1", sha1_of(vanilla)}}})}}
          .dump();
  const std::string fabric = ordered_json{
      {"id", fabric_id},
      {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
      {"libraries", fabric_libs}}.dump();

  const std::string fabric_path = "/fabric" + std::string(kFabricLoaderPath) + "/" +
                                  kTarget.version + "/" + kTarget.loader + "/profile/json";
  out.documents = {
      {std::string(kVersionListPath), version_list},
      {"/packages/" + kTarget.version + ".json", vanilla},
      {fabric_path, fabric},
      {"/runtime" + std::string(kRuntimeIndexPath), runtime_index},
      {"/runtime/manifest.json", runtime_manifest},
      {"/indexes/17.json", asset_index},
  };
  // In the order of a cold installation.
  std::vector<Fetch> fetched = {
      {std::string(kVersionListPath), "version_manifest_v2.json"},
      {"/packages/" + kTarget.version + ".json", "versions/1.21.1/1.21.1.json"},
      {fabric_path, "versions/" + fabric_id + "/" + fabric_id + ".json"},
      {"/runtime" + std::string(kRuntimeIndexPath), "all.json"},
      {"/runtime/manifest.json", "manifest.json"},
  };
  fetched.insert(fetched.end(), out.fetched.begin(), out.fetched.end());
  for (const auto& f : game.libraries) fetched.emplace_back(f.url_path, f.target);
  fetched.emplace_back(game.client.url_path, game.client.target);
  fetched.emplace_back(logging.url_path, logging.target);
  fetched.emplace_back("/indexes/17.json", "assets/indexes/17.json");
  for (const auto& f : game.assets) fetched.emplace_back(f.url_path, f.target);
  out.fetched = std::move(fetched);
  for (const auto& f : game.all()) out.files.push_back(f);
  return out;
}

int install_main(const char* home, const char* base) {
  auto paths = data_paths_in(fs::path(home));
  if (!paths) return 1;
  auto client = launcher_http_client();
  TargetRegistry targets;
  auto start = Clock::now();
  auto game = install_game({client, targets}, *paths, kTarget, endpoints_for(base),
                           [](const InstallProgress&) {});
  double ms = ms_since(start);
  if (!game) {
    std::fprintf(stderr, "install: %s\n", game.error().message().c_str());
    return 1;
  }
  std::printf("%.1f\n", ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "install") == 0) return install_main(argv[2], argv[3]);

  auto options = parse_bench_options(argc, argv, "bench-scratch-install");
  if (!options) return 2;
  const fs::path& scratch = options->scratch;
  const std::string& self = options->self;
  const int repeat = options->repeat;

  SyntheticGame game = make_synthetic_game();
  const int port = free_port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  Published pub = publish(game, base);
  std::uint64_t bytes = 0;
  for (const auto& f : pub.files) bytes += f.size;
  std::printf(
      "synthetic game: %zu assets, %zu libraries (%zu in the Fabric profile), client jar %.0f MiB, "
      "runtime of %zu files; %zu requests, %.1f MiB for a cold install\n",
      game.assets.size(), game.libraries.size(), kFabricLibraries, game.client.size / 1048576.0,
      pub.files.size() - game.all().size() - 1, pub.fetched.size(), bytes / 1048576.0);

  // nginx serves the documents, generated for its port, and the files, written to disk first.
  write_tree(scratch / "www", pub.files, pub.documents);
  NginxServer server(scratch / "www", scratch / "nginx", port, true);
  if (!server.ok()) return 1;
  std::set<std::string> file_paths;
  for (const auto& f : pub.files) file_paths.insert(f.url_path);
  auto counted = [&](const std::vector<std::string>& args) {
    server.requests_since();
    Run run = run_child(args);
    for (const auto& path : server.requests_since()) {
      ++run.requests;
      run.downloads += file_paths.count(path);
    }
    run.connections = server.connections();
    return run;
  };
  write_curl_config(scratch / "install.curl", base, scratch / "curl", pub.fetched);
  const auto floor_args = curl_floor_args(scratch / "floor.curl", base, pub.fetched);
  const auto four_args = curl_floor_args(scratch / "four.curl", base, pub.fetched, 4);

  const fs::path home = scratch / "home";
  const std::vector<std::string> install_args = {self, "install", home.string(), base};
  const auto reference_args = curl_reference_args(scratch / "install.curl");
  Series cold, warm, reference, floor, four;
  Writeback writeback;
  LoadAverage load;
  auto timed = [&](Series& series, const std::vector<std::string>& args) {
    writeback.settle();
    series.add(counted(args));
  };
  for (int r = 0; r < repeat; ++r) {
    load.sample();
    // Both trees of the last round go first; settling then lets their deletion cost no run.
    fs::remove_all(home);
    fs::remove_all(scratch / "curl");
    auto ours = [&] {
      timed(cold, install_args);
      timed(warm, install_args);
    };
    auto theirs = [&] {
      timed(reference, reference_args);
      timed(floor, floor_args);
      timed(four, four_args);
    };
    // Whichever runs first in a round meets the machine as the round before left it.
    if (r % 2 == 0) {
      ours();
      theirs();
    } else {
      theirs();
      ours();
    }
    load.sample();
  }

  print_series_heading(repeat);
  std::printf("install_game runs first in the even rounds, curl in the odd ones\n");
  print_row("cold install_game", cold, "install_game");
  print_row("curl --parallel --parallel-max 16", reference);
  print_row("warm re-run (all in place)", warm, "install_game");
  print_row("one curl of 16 into /dev/null", floor);
  print_row("four curl of 4 into /dev/null", four);
  std::printf("\npaired ratios over the rounds:\n");
  auto ratio_row = [](const char* name, const Spread& spread, const char* target) {
    std::printf("%-52s %s%s\n", name, spread_text(spread).c_str(), target);
  };
  ratio_row("cold install_game / curl", ratio_spread(cold, reference), "  (target 1.10x)");
  ratio_row("cold install_game / HTTP floor (one curl, /dev/null)", ratio_spread(cold, floor),
            "  (target 1.15x)");
  ratio_row("cold install_game / multi-core floor (four curl)", ratio_spread(cold, four), "");
  ratio_row("cpu of cold install_game / curl writing the files", cpu_ratio_spread(cold, reference),
            "  (target 1.5x)");
  std::printf(
      "warm: %.1f ms in install_game (target 60 ms), %llu file downloads (target 0); peak %.1f MiB "
      "(target 24 MiB); connections opened: %llu (target 20), curl %llu\n",
      median(warm.inner), static_cast<unsigned long long>(warm.downloads), cold.peak / 1024.0,
      static_cast<unsigned long long>(cold.connections),
      static_cast<unsigned long long>(reference.connections));
  writeback.print();
  load.print();
  fs::remove_all(scratch);
  return cold.ok && warm.ok && reference.ok && floor.ok && four.ok ? 0 : 1;
}
