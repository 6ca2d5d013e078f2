/*
 * Supplies the checks around a transfer: whether the target is already in place, how long an
 * attempt may run, and whether the finished digest matches. Single downloads and batches both end
 * in run_batch, which does the transfers. Digests are compared as lowercase hexadecimal text, so
 * an expected hash in upper case never matches.
 */
#include "game/download/download.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "game/download/transfer_batch.h"
#include "support/crypto.h"
#include "support/file_io.h"

namespace tavrin {
namespace fs = std::filesystem;

namespace {

crypto::Hasher::Algorithm algorithm_of(FileHash::Kind kind) {
  return kind == FileHash::Kind::Sha1 ? crypto::Hasher::Algorithm::Sha1
                                      : crypto::Hasher::Algorithm::Sha512;
}

}  // namespace

DownloadHasher::DownloadHasher(FileHash::Kind kind) : hasher_(algorithm_of(kind)) {}

void DownloadHasher::update(std::string_view bytes) { hasher_.update(bytes); }

std::string DownloadHasher::finish_hex() { return hex_lower(hasher_.finish()); }

void hasher_update(DownloadHasher& hasher, std::string_view bytes) { hasher.update(bytes); }

// Finishing uses up the hasher, so this can be asked once per hasher.
bool hasher_matches(DownloadHasher& hasher, std::string_view expected) {
  return hasher.finish_hex() == expected;
}

std::string hex_lower(std::string_view bytes) { return crypto::hex(bytes); }

std::chrono::milliseconds DownloadTimeBound::attempt(const Download& job) const {
  using ms = std::chrono::milliseconds;
  // Past about thirty years the bound means nothing more; the sums stay far from overflowing.
  constexpr std::uint64_t kLongest = 1'000'000'000'000;
  const std::uint64_t per_s = std::max<std::uint64_t>(rate, 1);
  // The product is taken in 128 bits because a ceiling near the 64-bit limit times 1000 would
  // wrap. A 1 MiB job at 16384 bytes per second gets 64000 ms here, 124000 ms with the default
  // base.
  const auto body_ms = static_cast<std::uint64_t>(std::min<unsigned __int128>(
      static_cast<unsigned __int128>(ceiling_of(job)) * 1000 / per_s, kLongest));
  const auto base_ms = static_cast<std::uint64_t>(std::clamp<ms::rep>(base.count(), 0, kLongest));
  return ms(static_cast<ms::rep>(std::clamp<std::uint64_t>(base_ms + body_ms, 1, kLongest)));
}

fs::path part_path(const fs::path& target) {
  // Appended to the whole name: "a.jar" gives "a.jar.part". The shared folder lets the finished
  // file be renamed onto its target.
  return target.parent_path() / (target.filename().string() + ".part");
}

Outcome<bool> already_installed(const Download& job) {
  struct stat st {};
  // Any stat failure, not just a missing file, counts as not installed.
  if (::stat(job.path.c_str(), &st) != 0) return false;
  if (job.size) return static_cast<std::uint64_t>(st.st_size) == *job.size;
  if (!job.hash) return true;
  // The file is read only when the job has a hash but no size; a read failure is an error, not a
  // false.
  auto digest = file_digest(job.path, algorithm_of(job.hash->kind));
  if (!digest) return fail(Error::io(std::move(digest).error()));
  return hex_lower(*digest) == job.hash->hex;
}

Outcome<void> download_file(const Downloader& downloader, const Download& job) {
  std::vector<Download> one{job};
  // An empty function: progress is tested before it is called.
  ProgressFn none;
  return run_batch(downloader, one, none);
}

Outcome<void> download_all(const Downloader& downloader, std::vector<Download> jobs,
                           const ProgressFn& progress) {
  return run_batch(downloader, jobs, progress);
}

}  // namespace tavrin
