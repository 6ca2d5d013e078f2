#include "game/download/transfer_batch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>

#include "game/download/batch_state.h"
#include "game/download/part_file.h"
#include "game/download/target_registry.h"
#include "support/connection_pool.h"
#include "support/file_io.h"
#include "support/text.h"

namespace tavrin {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAttempts = 3;
// The longest sleep of a thread that has nothing to do before its next deadline.
constexpr std::chrono::milliseconds kLongestPoll{1000};
constexpr long kBufferSize = 64 * 1024;
// The body of an error status is read to its end, up to this much, so that the connection can
// serve the next attempt; a longer one ends the connection instead.
constexpr std::uint64_t kErrorBodyDrain = 64 * 1024;
// One thread cannot both drive 16 transfers and hash and write their bodies as fast as a local
// line delivers them: a large batch runs on a few threads, each with its share of the transfers
// and its own cache of the pool.
constexpr std::size_t kTransferThreads = http::kPoolLanes;
constexpr std::size_t kPerThread = kMaxParallelDownloads / kTransferThreads;

Error io_error(int e) { return Error::io(IoError::from_errno(e)); }

// One transfer thread of a batch: its own curl multi handle, at most `capacity` transfers in
// flight; it hashes and writes the bodies of its transfers itself.
class Worker {
 public:
  Worker(BatchState& shared, const Downloader& downloader, const http::ClientOptions& options,
         std::size_t lane, CURLM* multi)
      : shared_(shared),
        targets_(downloader.targets),
        bound_(downloader.bound),
        options_(options),
        lane_(lane),
        multi_(multi) {
    // The connections of the finished transfers stay open for the next ones, also once fewer
    // transfers are left than there are connections.
    if (options_.pool) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, http::kPooledConnections);
    shared_.enlist(multi_);
  }
  ~Worker() {
    // Dropped transfers leave their .part files where they are.
    for (auto& s : active_) {
      close_file(*s);
      if (s->transfer && s->transfer->handle())
        curl_multi_remove_handle(multi_, s->transfer->handle());
    }
    for (auto& s : active_) targets_.release(s->key, multi_);
    targets_.forget(multi_);
    shared_.dismiss(multi_);
    active_.clear();
    curl_multi_cleanup(multi_);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void add_capacity(std::size_t n) { capacity_ += n; }

  void run() {
    try {
      auto outcome = run_jobs();
      if (!outcome) shared_.end(std::move(outcome).error());
    } catch (...) {
      shared_.end(std::nullopt, std::current_exception());
    }
  }

 private:
  struct Slot {
    std::size_t index = 0;
    std::string key;     // its target in the register
    std::string parent;  // the target's folder, made before each request
    std::string part;
    int attempt = 0;
    std::unique_ptr<http::Transfer> transfer;
    int fd = -1;
    std::optional<DownloadHasher> hasher;
    std::uint64_t received = 0;  // body bytes of this attempt
    bool opened = false;         // the temporary file was made (or failed to be)
    bool overrun = false;        // the body went past the expected length
    bool fault = false;          // a callback could not do its work (no memory)
    std::optional<Error> status_error;
    std::optional<Error> disk_error;  // comes before what the transfer met
  };

  // A job whose target another download has: it waits until `until`, then fails.
  struct Waiting {
    std::size_t index = 0;
    Clock::time_point until;
  };

  Outcome<void> run_jobs();
  Outcome<void> fill();
  // How long the thread may sleep: until its first waiting job's deadline, at most kLongestPoll.
  int poll_ms() const;
  // Starts a job unless its target is installed (done) or taken (false: it waits).
  Outcome<bool> try_start(std::size_t index);
  Outcome<void> complete(Slot& s, CURLcode code);
  Outcome<void> attempt_failed(Slot& s, Error error);
  // Starts attempts until one is in flight; the error when the last one failed at once.
  std::optional<Error> launch(Slot& s);
  std::optional<Error> begin_attempt(Slot& s);
  // libcurl calls these from its C frames, which nothing may be thrown through: what cannot be
  // done there (an allocation that fails) ends the attempt as a network failure.
  bool on_headers(Slot& s, const http::Response& head) noexcept;
  http::Flow on_data(Slot& s, std::string_view chunk) noexcept;
  bool take_headers(Slot& s, const http::Response& head);
  http::Flow take_data(Slot& s, std::string_view chunk);
  // The folder of a target, made unless this thread has seen it already.
  bool ensure_folder(const std::string& dir);
  static void close_file(Slot& s) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
  }
  void release(Slot& s);

  BatchState& shared_;
  TargetRegistry& targets_;
  const DownloadTimeBound& bound_;
  const http::ClientOptions& options_;
  std::size_t lane_;
  CURLM* multi_;
  std::size_t capacity_ = kPerThread;
  bool exhausted_ = false;        // no job left to take
  std::vector<Waiting> waiting_;  // jobs whose target was taken, in list order
  std::vector<std::unique_ptr<Slot>> active_;
  std::unordered_set<std::string> folders_;  // made or found by this thread
};

Outcome<void> Worker::run_jobs() {
  for (;;) {
    if (shared_.ended()) return {};
    TAVRIN_TRY(fill());
    if (active_.empty() && waiting_.empty() && exhausted_) return {};
    int still = 0;
    CURLMcode mc = curl_multi_perform(multi_, &still);
    if (mc != CURLM_OK) return fail(Error::network(curl_multi_strerror(mc)));
    bool progressed = false;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURLcode code = msg->data.result;
      Slot* slot = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&slot));
      progressed = true;
      TAVRIN_TRY(complete(*slot, code));
      if (shared_.ended()) return {};
    }
    if (!progressed) {
      mc = curl_multi_poll(multi_, nullptr, 0, poll_ms(), nullptr);
      if (mc != CURLM_OK) return fail(Error::network(curl_multi_strerror(mc)));
    }
  }
}

Outcome<void> Worker::fill() {
  // Jobs held back go first, in list order, once their target is free.
  const Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < waiting_.size();) {
    auto started = try_start(waiting_[i].index);
    if (!started) return fail(std::move(started).error());
    if (*started) {
      waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // The other download outlived every attempt this job could have made itself.
    if (now >= waiting_[i].until)
      return fail(Error::network("timed out waiting for another download of the file for url (" +
                                 shared_.jobs[waiting_[i].index].url + ")"));
    ++i;
  }
  // A waiting job holds one of the thread's slots: a thread does not gather the waiting jobs of
  // the whole list (to try each again at every wake-up) while the other threads run dry.
  while (active_.size() + waiting_.size() < capacity_ && !exhausted_ && !shared_.ended()) {
    auto next = shared_.take();
    if (!next) {
      exhausted_ = true;
      break;
    }
    auto started = try_start(*next);
    if (!started) return fail(std::move(started).error());
    if (!*started)
      waiting_.push_back({*next, now + kAttempts * bound_.attempt(shared_.jobs[*next])});
  }
  return {};
}

int Worker::poll_ms() const {
  auto wait = kLongestPoll;
  const Clock::time_point now = Clock::now();
  for (const auto& w : waiting_)
    wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                              std::max(w.until - now, Clock::duration::zero())));
  return static_cast<int>(wait.count());
}

Outcome<bool> Worker::try_start(std::size_t index) {
  const Download& job = shared_.jobs[index];
  // Claimed before the skip check: a file that another download is writing (its temporary
  // file) or about to replace is not taken for installed.
  std::string key = target_key(job.path);
  if (!targets_.claim(key, multi_)) return false;
  auto installed = already_installed(job);
  if (!installed || *installed) {
    targets_.release(key, multi_);
    if (!installed) return fail(std::move(installed).error());
    bool ended = false;
    shared_.settle([] { return std::optional<Error>(); }, ended);
    return true;
  }
  auto slot = std::make_unique<Slot>();
  slot->index = index;
  slot->key = std::move(key);
  slot->parent = job.path.parent_path().native();
  slot->part = job.path.native() + ".part";
  Slot& s = *slot;
  active_.push_back(std::move(slot));
  if (auto err = launch(s)) return fail(std::move(*err));
  return true;
}

std::optional<Error> Worker::launch(Slot& s) {
  std::optional<Error> err;
  while (s.attempt < kAttempts) {
    err = begin_attempt(s);
    if (!err) return std::nullopt;
  }
  return err;
}

bool Worker::ensure_folder(const std::string& dir) {
  if (folders_.count(dir)) return true;
  if (!make_folders(dir)) return false;
  folders_.insert(dir);
  return true;
}

std::optional<Error> Worker::begin_attempt(Slot& s) {
  ++s.attempt;
  s.transfer.reset();
  close_file(s);
  s.hasher.reset();
  s.received = 0;
  s.opened = false;
  s.overrun = false;
  s.fault = false;
  s.status_error.reset();
  s.disk_error.reset();
  const Download& job = shared_.jobs[s.index];
  // The target's folder comes first: without it no request is made.
  if (!ensure_folder(s.parent)) return io_error(errno);
  Slot* sp = &s;
  s.transfer = std::make_unique<http::Transfer>(
      options_, http::Request::get(job.url),
      http::FlowDataFn([this, sp](std::string_view chunk) { return on_data(*sp, chunk); }),
      [this, sp](const http::Response& head) { return on_headers(*sp, head); });
  CURL* h = s.transfer->handle();
  if (!h) {
    auto r = s.transfer->finish(CURLE_FAILED_INIT);
    s.transfer.reset();
    return Error::network(r.error().message);
  }
  curl_easy_setopt(h, CURLOPT_PRIVATE, sp);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
  // The whole attempt, from the request to the body's end; past it, a network failure.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(bound_.attempt(job).count()));
  // This thread's own cache: none is used by two threads at once.
  if (options_.pool) curl_easy_setopt(h, CURLOPT_SHARE, options_.pool->handle(lane_));
  if (curl_multi_add_handle(multi_, h) != CURLM_OK) {
    s.transfer.reset();
    return Error::network("error sending request for url (" + job.url + ")");
  }
  return std::nullopt;
}

bool Worker::on_headers(Slot& s, const http::Response& head) noexcept {
  try {
    return take_headers(s, head);
  } catch (...) {
    s.fault = true;
    return false;
  }
}

http::Flow Worker::on_data(Slot& s, std::string_view chunk) noexcept {
  try {
    return take_data(s, chunk);
  } catch (...) {
    s.fault = true;
    return http::Flow::Stop;
  }
}

bool Worker::take_headers(Slot& s, const http::Response& head) {
  if (head.error_status()) {
    // Its body is read and dropped (see take_data) so that the connection stays usable.
    s.status_error = Error::network(http::status_error(head).message);
    return true;
  }
  s.opened = true;
  s.fd = create_part(s.part);
  if (s.fd < 0 && errno == ENOENT) {
    // The folder went away since this thread saw it.
    folders_.erase(s.parent);
    if (ensure_folder(s.parent)) s.fd = create_part(s.part);
  }
  if (s.fd < 0) {
    s.disk_error = io_error(errno);
    return true;
  }
  const Download& job = shared_.jobs[s.index];
  if (job.hash) s.hasher.emplace(job.hash->kind);
  return true;
}

http::Flow Worker::take_data(Slot& s, std::string_view chunk) {
  if (s.status_error) {
    s.received += chunk.size();
    return s.received > kErrorBodyDrain ? http::Flow::Stop : http::Flow::Continue;
  }
  if (s.disk_error) return http::Flow::Stop;
  const Download& job = shared_.jobs[s.index];
  const std::uint64_t limit = ceiling_of(job);
  if (s.received > limit || chunk.size() > limit - s.received) {
    // Longer than it can be: the download is already corrupt, the rest is not fetched.
    s.overrun = true;
    return http::Flow::Stop;
  }
  if (s.hasher) s.hasher->update(chunk);
  if (!write_all(s.fd, chunk)) {
    s.disk_error = io_error(errno);
    close_file(s);
    return http::Flow::Stop;
  }
  s.received += chunk.size();
  return http::Flow::Continue;
}

Outcome<void> Worker::complete(Slot& s, CURLcode code) {
  curl_multi_remove_handle(multi_, s.transfer->handle());
  auto r = s.transfer->finish(code);
  s.transfer.reset();
  const Download& job = shared_.jobs[s.index];
  if (s.fault) {
    close_file(s);
    return attempt_failed(s, Error::network("request or response body error"));
  }
  if (!s.opened) {
    // Nothing of this attempt reached the disk: the request or its status failed first.
    if (s.status_error) return attempt_failed(s, std::move(*s.status_error));
    if (!r) return attempt_failed(s, Error::network(r.error().message));
    return attempt_failed(s, Error::io(IoError::msg("temporary file not open")));
  }
  // A disk failure comes first: the transfer was stopped because of it.
  if (s.disk_error) {
    close_file(s);
    return attempt_failed(s, std::move(*s.disk_error));
  }
  if (s.overrun || !r) {
    close_file(s);
    if (s.overrun) {
      ::unlink(s.part.c_str());
      return attempt_failed(s, Error::corrupted(job.url));
    }
    return attempt_failed(s, Error::network(r.error().message));
  }
  int fd = std::exchange(s.fd, -1);
  if (fd < 0) return attempt_failed(s, Error::io(IoError::msg("temporary file not open")));
  if (::close(fd) != 0) return attempt_failed(s, io_error(errno));
  const bool size_ok = !job.size || *job.size == s.received;
  const bool hash_ok = !job.hash || (s.hasher && hasher_matches(*s.hasher, job.hash->hex));
  s.hasher.reset();
  if (!size_ok || !hash_ok) {
    ::unlink(s.part.c_str());
    return attempt_failed(s, Error::corrupted(job.url));
  }
  bool ended = false;
  auto err = shared_.settle(
      [&]() -> std::optional<Error> {
        if (job.executable && ::chmod(s.part.c_str(), 0755) != 0) return io_error(errno);
        if (::rename(s.part.c_str(), job.path.c_str()) != 0) return io_error(errno);
        return std::nullopt;
      },
      ended);
  if (ended) return {};
  if (err) return attempt_failed(s, std::move(*err));
  release(s);
  return {};
}

Outcome<void> Worker::attempt_failed(Slot& s, Error error) {
  if (s.attempt >= kAttempts) return fail(std::move(error));
  if (auto err = launch(s)) return fail(std::move(*err));  // the next attempt starts at once
  return {};
}

void Worker::release(Slot& s) {
  targets_.release(s.key, multi_);
  auto it =
      std::find_if(active_.begin(), active_.end(), [&](const auto& p) { return p.get() == &s; });
  if (it != active_.end()) active_.erase(it);
}

// A job whose target is another job's temporary file would have its file removed by that
// other download: such a batch could report success with a file missing.
Outcome<void> refuse_colliding_targets(const std::vector<Download>& jobs) {
  std::vector<std::string> parts;  // keys of targets named like a temporary file
  for (const auto& job : jobs)
    if (ends_with_part(job.path.native())) parts.push_back(target_key(job.path));
  if (parts.empty()) return {};
  std::unordered_set<std::string> targets;
  for (const auto& job : jobs) targets.insert(target_key(job.path));
  for (const auto& part : parts)
    if (targets.count(part.substr(0, part.size() - 5)))
      return fail(Error::io(IoError::msg("la cible " + utf8_lossy(part) +
                                         " est aussi le fichier temporaire d'un autre "
                                         "téléchargement")));
  return {};
}

}  // namespace

Outcome<void> run_batch(const Downloader& downloader, std::vector<Download>& jobs,
                        const ProgressFn& progress) {
  const std::uint64_t n = jobs.size();
  if (progress) progress(0, n);
  http::global_init();
  const http::ClientOptions options = downloader.client.options();
  BatchState shared(jobs, progress);
  const std::size_t wanted =
      std::clamp<std::size_t>((jobs.size() + kPerThread - 1) / kPerThread, 1, kTransferThreads);
  std::vector<std::unique_ptr<Worker>> workers;
  for (std::size_t i = 0; i < wanted; ++i) {
    CURLM* multi = curl_multi_init();
    if (!multi) break;
    workers.push_back(std::make_unique<Worker>(shared, downloader, options, i, multi));
  }
  if (workers.empty()) return fail(Error::network("error sending request"));
  TAVRIN_TRY(refuse_colliding_targets(jobs));
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < workers.size(); ++i) {
    try {
      threads.emplace_back([w = workers[i].get()] { w->run(); });
    } catch (...) {
      // No thread to be had now: the calling thread takes its transfers on.
      workers[0]->add_capacity(kPerThread);
    }
  }
  workers[0]->run();
  for (auto& t : threads) t.join();
  workers.clear();
  return shared.outcome();
}

}  // namespace tavrin
