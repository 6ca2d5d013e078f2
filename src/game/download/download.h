// The download engine: fetches files to their targets through a ".part" file beside them,
// checks length and digest, retries, and runs batches with at most 16 transfers in flight.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "support/crypto.h"
#include "support/http.h"

namespace tavrin {

class TargetRegistry;
struct Download;

// How long a download may take: the low-speed rule alone lets a body trickling just above it
// run for hours. One attempt ends, as a network failure, by `base` plus its size (or, without
// one, its ceiling) at `rate` bytes per second; a job waiting for another download of its
// target waits at most as long as its own attempts could take in all.
struct DownloadTimeBound {
  std::chrono::milliseconds base = std::chrono::seconds(60);
  std::uint64_t rate = 16 << 10;  // bytes per second

  std::chrono::milliseconds attempt(const Download& job) const;
};

// What the downloads of one launcher go through: its HTTP client, and the register of the targets
// its batches in flight have claimed, shared by all of them.
struct Downloader {
  const http::Client& client;
  TargetRegistry& targets;
  DownloadTimeBound bound = {};
};

// The expected digest of a download, as lower-case hexadecimal text.
struct FileHash {
  enum class Kind { Sha1, Sha512 } kind;
  std::string hex;
  static FileHash sha1(std::string h) { return {Kind::Sha1, std::move(h)}; }
  static FileHash sha512(std::string h) { return {Kind::Sha512, std::move(h)}; }
  bool operator==(const FileHash&) const = default;
};

// One download job.
struct Download {
  std::optional<std::uint64_t> size;  // expected length in bytes
  std::optional<FileHash> hash;
  std::string url;             // fetched with GET; only http and https
  std::filesystem::path path;  // the target
  bool executable = false;     // installed with mode 0755
  // Without a known size, the longest body accepted (none: kMaxDownloadBytes); a longer one
  // is corrupt. With a size, the size is the limit.
  std::optional<std::uint64_t> max_size = std::nullopt;
};

// The ceiling of a job that has neither a size nor a limit of its own: no file the launcher
// installs comes near it, and an endless body cannot fill the disk.
inline constexpr std::uint64_t kMaxDownloadBytes = 512ull << 20;

// The longest body a job accepts: its size, else its own limit, else kMaxDownloadBytes.
inline std::uint64_t ceiling_of(const Download& job) {
  return job.size ? *job.size : job.max_size.value_or(kMaxDownloadBytes);
}

// Streaming digest state of one check: SHA-1 or SHA-512.
class DownloadHasher {
 public:
  explicit DownloadHasher(FileHash::Kind kind);

  void update(std::string_view bytes);
  // Finishes the digest (once) and renders it with hex_lower.
  std::string finish_hex();

 private:
  crypto::Hasher hasher_;
};

void hasher_update(DownloadHasher& hasher, std::string_view bytes);
// Finishes the hasher and compares its hex_lower text exactly with `expected`.
bool hasher_matches(DownloadHasher& hasher, std::string_view expected);
// Two lowercase hexadecimal digits per byte, most significant nibble first.
std::string hex_lower(std::string_view bytes);

// Batch progress: (jobs finished, jobs in the batch).
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The temporary file of a target: its file name followed by ".part", in the same folder.
std::filesystem::path part_path(const std::filesystem::path& target);

// The skip check: true when the target counts as installed (its length is the expected one,
// or without a length its digest is; with neither, it is there).
Outcome<bool> already_installed(const Download& job);

// Downloads one job unless its target is already in place. Blocks the calling thread.
Outcome<void> download_file(const Downloader& downloader, const Download& job);

// Runs every job, at most 16 transfers at once, spread over a few threads of the batch (the
// calling thread one of them) that take the jobs in list order and each hash and write the
// bodies of their own transfers. Calls `progress` with (0, n) first, then once per finished job,
// one call at a time but from any of those threads; the first job that fails ends the batch
// (running transfers are dropped, later jobs never start) with its error. Every file the batch
// installed before it failed has been counted, and none is installed or counted after. Two jobs for
// one target never run at the same time, nor a job for a target and one for its temporary file,
// also in two batches of one register at once: the later one waits (in one of the 16 slots, for
// at most the downloader's bound), then makes its skip check. A batch in which one job's target is
// another job's temporary file is refused (Io) before anything starts.
Outcome<void> download_all(const Downloader& downloader, std::vector<Download> jobs,
                           const ProgressFn& progress);

// Transfers in flight in one batch.
inline constexpr std::size_t kMaxParallelDownloads = 16;

}  // namespace tavrin
