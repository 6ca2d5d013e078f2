// A synthetic game of realistic shape for benchmarks: asset objects named by their SHA-1 as
// the game's object store names them, libraries and a client jar. File contents are not
// stored anywhere: they are a pure function of a seed, generated at any offset on demand, so
// the server and the checks stay flat in memory whatever the sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::bench {

// Deterministic bytes of the file with `seed`, starting at `offset`.
void generated_bytes(std::uint64_t seed, std::uint64_t offset, char* out, std::size_t n);
// SHA-1 of the whole generated file, as lower-case hex.
std::string generated_sha1(std::uint64_t seed, std::uint64_t size);

struct SyntheticFile {
  std::string url_path;  // path on the server, e.g. "/objects/ab/ab12..."
  std::string target;    // path under the install root, e.g. "assets/objects/ab/ab12..."
  std::uint64_t size = 0;
  std::uint64_t seed = 0;
  std::string sha1;
};

struct SyntheticGameShape {
  std::size_t assets = 3400;
  std::size_t large_assets = 12;  // of those, a few of several MiB (music, sounds)
  std::size_t libraries = 80;
  std::size_t large_libraries = 4;  // of those, up to 20 MiB
  std::uint64_t client_size = 25ull << 20;
  std::uint64_t seed = 20260101;
};

struct SyntheticGame {
  std::vector<SyntheticFile> assets;
  std::vector<SyntheticFile> libraries;
  SyntheticFile client;
  // Every file: libraries, client, assets.
  std::vector<SyntheticFile> all() const;
  std::uint64_t total_bytes() const;
};

// Sizes drawn from a fixed generator: the same shape gives the same game on every run.
SyntheticGame make_synthetic_game(const SyntheticGameShape& shape = {});

// One generated file outside a game (for example a very large body).
SyntheticFile make_generated_file(std::string url_path, std::string target, std::uint64_t size,
                                  std::uint64_t seed);

}  // namespace tavrin::bench
