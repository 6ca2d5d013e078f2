/*
 * Turns a seed and a shape into a reproducible set of files, with sizes, paths and digests, whose
 * contents are computed when needed. Everything rests on generated_bytes(), where a byte depends
 * only on the file's seed and its offset; generated_sha1() hashes that stream in chunks.
 * make_synthetic_game() draws sizes from one random generator and steps one seed from file to
 * file, so the order of its loops is part of the result.
 */
#include "harness/synthetic_game.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstring>
#include <random>

#include "game/download/download.h"

namespace tavrin::bench {
namespace {

// Every step can be undone, so different inputs give different outputs, and neighbouring seeds or
// word numbers end up far apart.
std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Uniform in the logarithm: 1 to 2 KiB is as likely as 2 to 4 KiB, which favours small files. `lo`
// must be above 0, since its logarithm is taken.
std::uint64_t log_uniform(std::mt19937_64& rng, std::uint64_t lo, std::uint64_t hi) {
  std::uniform_real_distribution<double> d(std::log(double(lo)), std::log(double(hi)));
  return static_cast<std::uint64_t>(std::exp(d(rng)));
}

}  // namespace

// Works in words of 8 bytes, each computed from its number alone, so the chunks a caller asks in
// do not change the contents. For offset 13 and n 10, word 1 is entered at byte 5 and gives 3
// bytes, then word 2 gives the other 7.
void generated_bytes(std::uint64_t seed, std::uint64_t offset, char* out, std::size_t n) {
  std::uint64_t key = splitmix(seed);
  std::uint64_t word = offset / 8;
  std::size_t skip = offset % 8;
  while (n > 0) {
    std::uint64_t v = splitmix(key ^ word);
    char bytes[8];
    std::memcpy(bytes, &v, 8);
    std::size_t take = std::min<std::size_t>(8 - skip, n);
    std::memcpy(out, bytes + skip, take);
    out += take;
    n -= take;
    skip = 0;
    ++word;
  }
}

std::string generated_sha1(std::uint64_t seed, std::uint64_t size) {
  DownloadHasher hasher(FileHash::Kind::Sha1);
  std::vector<char> buf(1 << 16);
  for (std::uint64_t off = 0; off < size; off += buf.size()) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size - off));
    generated_bytes(seed, off, buf.data(), n);
    hasher.update(std::string_view(buf.data(), n));
  }
  return hasher.finish_hex();
}

// Hashes the whole contents at once, so a very large size costs time here, though not memory.
SyntheticFile make_generated_file(std::string url_path, std::string target, std::uint64_t size,
                                  std::uint64_t seed) {
  return SyntheticFile{std::move(url_path), std::move(target), size, seed,
                       generated_sha1(seed, size)};
}

std::vector<SyntheticFile> SyntheticGame::all() const {
  std::vector<SyntheticFile> out = libraries;
  out.push_back(client);
  out.insert(out.end(), assets.begin(), assets.end());
  return out;
}

std::uint64_t SyntheticGame::total_bytes() const {
  std::uint64_t n = client.size;
  for (const auto& f : assets) n += f.size;
  for (const auto& f : libraries) n += f.size;
  return n;
}

SyntheticGame make_synthetic_game(const SyntheticGameShape& shape) {
  std::mt19937_64 rng(shape.seed);
  SyntheticGame game;
  // Spreads the file seeds of different shapes: shape seeds 1 and 2 start at 1000003 and 2000006,
  // so they share none until a game has over a million files.
  std::uint64_t seed = shape.seed * 1000003;
  for (std::size_t i = 0; i < shape.assets; ++i) {
    // The large files come first: by default indexes 0 to 11 draw 2 to 9 MiB, the other 3388 draw
    // 1 to 50 KiB. The libraries draw from the same generator afterwards, so another asset count
    // changes their sizes too.
    std::uint64_t size = i < shape.large_assets ? log_uniform(rng, 2ull << 20, 9ull << 20)
                                                : log_uniform(rng, 1024, 50 * 1024);
    ++seed;
    std::string sha1 = generated_sha1(seed, size);
    // The digest names the file, so it must be known before the paths: ab12... goes to
    // objects/ab/ab12...
    std::string rel = "objects/" + sha1.substr(0, 2) + "/" + sha1;
    game.assets.push_back({"/" + rel, "assets/" + rel, size, seed, sha1});
  }
  for (std::size_t i = 0; i < shape.libraries; ++i) {
    std::uint64_t size = i < shape.large_libraries ? log_uniform(rng, 8ull << 20, 20ull << 20)
                                                   : log_uniform(rng, 16 * 1024, 3ull << 20);
    ++seed;
    std::string rel =
        "org/example/lib" + std::to_string(i) + "/1.0/lib" + std::to_string(i) + "-1.0.jar";
    game.libraries.push_back(
        {"/maven/" + rel, "libraries/" + rel, size, seed, generated_sha1(seed, size)});
  }
  // The client takes the seed after the last library's; its size is set by the shape and uses no
  // draw.
  ++seed;
  game.client = make_generated_file("/versions/1.21.1/client.jar", "versions/1.21.1/1.21.1.jar",
                                    shape.client_size, seed);
  return game;
}

}  // namespace tavrin::bench
