#include "game/download/transfer_batch.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "game/download/file_writers.h"
#include "game/download/target_registry.h"
#include "support/connection_pool.h"
#include "support/text.h"

namespace tavrin {

namespace {

constexpr int kAttempts = 3;
constexpr long kBufferSize = 64 * 1024;
// The body of an error status is read to its end, up to this much, so that the connection can
// serve the next attempt; a longer one ends the connection instead.
constexpr std::uint64_t kErrorBodyDrain = 64 * 1024;

// mkdir -p: the folder and every missing ancestor; something else than a folder in the way
// fails with ENOTDIR. One stat when the folder is there.
bool make_folders(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT) return false;
  std::size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash != 0 && !make_folders(dir.substr(0, slash))) return false;
  if (::mkdir(dir.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  // Made meanwhile, or something else stands there.
  if (::stat(dir.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

// One batch on one curl multi handle, driven by the calling thread; the files are written by
// the batch's writers.
class Batch {
 public:
  Batch(const http::Client& client, std::vector<Download>& jobs, const ProgressFn& progress)
      : options_(client.options()), jobs_(jobs), progress_(progress) {
    http::global_init();
    multi_ = curl_multi_init();
    // The connections of the finished transfers stay open for the next ones, also once fewer
    // transfers are left than there are connections.
    if (multi_ && options_.pool)
      curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, http::kPooledConnections);
    if (multi_) writers_.emplace(multi_);
  }
  ~Batch() {
    // Dropped transfers leave their .part files where they are. The writers are done with
    // every file before its target is let go or its slot freed.
    if (writers_) {
      stop_writers();
      writers_.reset();
    }
    for (auto& s : active_)
      if (s->transfer && s->transfer->handle())
        curl_multi_remove_handle(multi_, s->transfer->handle());
    for (auto& s : active_) TargetRegistry::instance().release(s->key, multi_);
    if (multi_) TargetRegistry::instance().forget(multi_);
    active_.clear();
    if (multi_) curl_multi_cleanup(multi_);
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  Outcome<void> run();

 private:
  struct Slot {
    std::size_t index = 0;
    std::string key;     // its target in the register
    std::string parent;  // the target's folder, made before each request
    int attempt = 0;
    std::unique_ptr<http::Transfer> transfer;
    FileSide file;
    std::uint64_t received = 0;  // body bytes of this attempt
    bool opened = false;         // the writer was told to make the temporary file
    bool overrun = false;        // the body went past the expected length
    std::optional<Error> status_error;
  };

  Outcome<void> run_jobs();
  // Closes every temporary file still open and waits for the writers to stop.
  void stop_writers() {
    for (auto& s : active_) writers_->drop(s->file, s->attempt);
    writers_->stop();
  }
  Outcome<void> refuse_colliding_targets() const;
  Outcome<void> fill();
  // Starts a job unless its target is installed (done) or taken (false: it waits).
  Outcome<bool> try_start(std::size_t index);
  Outcome<void> complete(Slot& s, CURLcode code);
  Outcome<void> attempt_failed(Slot& s, Error error);
  // The writers' outcomes: every installed file is counted, also after a failure among them;
  // the first failure that ends its job's last attempt ends the batch.
  Outcome<void> written(std::vector<Writers::Done>& done);
  // Starts attempts until one is in flight; the error when the last one failed at once.
  std::optional<Error> launch(Slot& s);
  std::optional<Error> begin_attempt(Slot& s);
  bool on_headers(Slot& s, const http::Response& head);
  http::Flow on_data(Slot& s, std::string_view chunk);
  void succeeded();
  void release(Slot& s);
  Slot* slot_of(const FileSide* f) {
    for (auto& s : active_)
      if (&s->file == f) return s.get();
    return nullptr;
  }

  http::ClientOptions options_;
  std::vector<Download>& jobs_;
  const ProgressFn& progress_;
  CURLM* multi_ = nullptr;
  std::optional<Writers> writers_;
  std::size_t next_ = 0;              // the first job not looked at yet
  std::vector<std::size_t> waiting_;  // jobs whose target was taken, in list order
  std::vector<std::unique_ptr<Slot>> active_;
  std::uint64_t done_ = 0;
};

Outcome<void> Batch::run() {
  const std::uint64_t n = jobs_.size();
  if (progress_) progress_(0, n);
  if (!multi_) return fail(Error::network("error sending request"));
  TAVRIN_TRY(refuse_colliding_targets());
  auto outcome = run_jobs();
  if (!outcome) {
    // The batch ends here: the files installed until now are counted, and no other is
    // installed or counted after.
    writers_->close_installs();
    auto late = writers_->take_news().done;
    for (auto& d : late)
      if (Slot* s = d.error ? nullptr : slot_of(d.file)) {
        release(*s);
        succeeded();
      }
    stop_writers();
  }
  return outcome;
}

Outcome<void> Batch::run_jobs() {
  for (;;) {
    TAVRIN_TRY(fill());
    if (active_.empty() && waiting_.empty() && next_ == jobs_.size()) return {};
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
    }
    auto news = writers_->take_news();
    for (FileSide* f : news.resumable) {
      progressed = true;
      if (Slot* s = slot_of(f); s && s->transfer) s->transfer->resume();
    }
    if (!news.done.empty()) {
      progressed = true;
      TAVRIN_TRY(written(news.done));
    }
    if (!progressed && writers_->begin_wait()) {
      mc = curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
      writers_->end_wait();
      if (mc != CURLM_OK) return fail(Error::network(curl_multi_strerror(mc)));
    }
  }
}

// A job whose target is another job's temporary file would have its file removed by that
// other download: such a batch could report success with a file missing.
Outcome<void> Batch::refuse_colliding_targets() const {
  std::vector<std::string> parts;  // keys of targets named like a temporary file
  for (const auto& job : jobs_)
    if (ends_with_part(job.path.native())) parts.push_back(target_key(job.path));
  if (parts.empty()) return {};
  std::unordered_set<std::string> targets;
  for (const auto& job : jobs_) targets.insert(target_key(job.path));
  for (const auto& part : parts)
    if (targets.count(part.substr(0, part.size() - 5)))
      return fail(Error::io(IoError::msg("la cible " + utf8_lossy(part) +
                                         " est aussi le fichier temporaire d'un autre "
                                         "téléchargement")));
  return {};
}

Outcome<void> Batch::fill() {
  // Jobs held back go first, in list order, once their target is free.
  for (std::size_t i = 0; i < waiting_.size() && active_.size() < kMaxParallelDownloads;) {
    auto started = try_start(waiting_[i]);
    if (!started) return fail(std::move(started).error());
    if (*started)
      waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  while (active_.size() < kMaxParallelDownloads && next_ < jobs_.size()) {
    auto started = try_start(next_);
    if (!started) return fail(std::move(started).error());
    if (!*started) waiting_.push_back(next_);
    ++next_;
  }
  return {};
}

Outcome<bool> Batch::try_start(std::size_t index) {
  const Download& job = jobs_[index];
  // Claimed before the skip check: a file that another download is writing (its temporary
  // file) or about to replace is not taken for installed.
  std::string key = target_key(job.path);
  if (!TargetRegistry::instance().claim(key, multi_)) return false;
  auto installed = already_installed(job);
  if (!installed || *installed) {
    TargetRegistry::instance().release(key, multi_);
    if (!installed) return fail(std::move(installed).error());
    succeeded();
    return true;
  }
  auto slot = std::make_unique<Slot>();
  slot->index = index;
  slot->key = std::move(key);
  slot->parent = job.path.parent_path().native();
  slot->file.job = &job;
  slot->file.part = job.path.native() + ".part";
  Slot& s = *slot;
  active_.push_back(std::move(slot));
  if (auto err = launch(s)) return fail(std::move(*err));
  return true;
}

std::optional<Error> Batch::launch(Slot& s) {
  std::optional<Error> err;
  while (s.attempt < kAttempts) {
    err = begin_attempt(s);
    if (!err) return std::nullopt;
  }
  return err;
}

std::optional<Error> Batch::begin_attempt(Slot& s) {
  ++s.attempt;
  s.transfer.reset();
  s.received = 0;
  s.opened = false;
  s.overrun = false;
  s.status_error.reset();
  const Download& job = jobs_[s.index];
  // The target's folder comes first: without it no request is made.
  if (!make_folders(s.parent)) return io_error(errno);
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
  if (curl_multi_add_handle(multi_, h) != CURLM_OK) {
    s.transfer.reset();
    return Error::network("error sending request for url (" + job.url + ")");
  }
  return std::nullopt;
}

bool Batch::on_headers(Slot& s, const http::Response& head) {
  if (head.error_status()) {
    // Its body is read and dropped (see on_data) so that the connection stays usable.
    s.status_error = Error::network(http::status_error(head).message);
    return true;
  }
  writers_->open(s.file, s.attempt);
  s.opened = true;
  return true;
}

http::Flow Batch::on_data(Slot& s, std::string_view chunk) {
  if (s.status_error) {
    s.received += chunk.size();
    return s.received > kErrorBodyDrain ? http::Flow::Stop : http::Flow::Continue;
  }
  if (s.file.failed_attempt == s.attempt) return http::Flow::Stop;
  const Download& job = jobs_[s.index];
  const std::uint64_t limit = job.size ? *job.size : job.max_size.value_or(kMaxDownloadBytes);
  if (s.received > limit || chunk.size() > limit - s.received) {
    // Longer than it can be: the download is already corrupt, the rest is not fetched.
    s.overrun = true;
    return http::Flow::Stop;
  }
  if (!writers_->data(s.file, s.attempt, chunk)) return http::Flow::Pause;
  s.received += chunk.size();
  return http::Flow::Continue;
}

Outcome<void> Batch::complete(Slot& s, CURLcode code) {
  curl_multi_remove_handle(multi_, s.transfer->handle());
  auto r = s.transfer->finish(code);
  s.transfer.reset();
  if (!s.opened) {
    // Nothing of this attempt reached the disk: the request or its status failed first.
    if (s.status_error) return attempt_failed(s, std::move(*s.status_error));
    if (!r) return attempt_failed(s, Error::network(r.error().message));
    return attempt_failed(s, Error::io(IoError::msg("temporary file not open")));
  }
  // The writer may not have made or written the file yet; what failed there came first. The
  // outcome comes back through written().
  if (s.overrun)
    writers_->finish(s.file, s.attempt, Error::corrupted(jobs_[s.index].url), true);
  else if (!r)
    writers_->finish(s.file, s.attempt, Error::network(r.error().message));
  else
    writers_->finish(s.file, s.attempt);
  return {};
}

Outcome<void> Batch::written(std::vector<Writers::Done>& done) {
  std::optional<Error> failure;
  for (auto& d : done) {
    Slot* s = slot_of(d.file);
    if (!s) continue;
    if (!d.error) {
      release(*s);
      succeeded();
    } else if (!failure) {
      if (auto r = attempt_failed(*s, std::move(*d.error)); !r) failure = std::move(r).error();
    }
  }
  if (failure) return fail(std::move(*failure));
  return {};
}

Outcome<void> Batch::attempt_failed(Slot& s, Error error) {
  if (s.attempt >= kAttempts) return fail(std::move(error));
  if (auto err = launch(s)) return fail(std::move(*err));  // the next attempt starts at once
  return {};
}

void Batch::succeeded() {
  ++done_;
  if (progress_) progress_(done_, jobs_.size());
}

void Batch::release(Slot& s) {
  TargetRegistry::instance().release(s.key, multi_);
  auto it =
      std::find_if(active_.begin(), active_.end(), [&](const auto& p) { return p.get() == &s; });
  if (it != active_.end()) active_.erase(it);
}

}  // namespace

Outcome<void> run_batch(const http::Client& client, std::vector<Download>& jobs,
                        const ProgressFn& progress) {
  return Batch(client, jobs, progress).run();
}

}  // namespace tavrin
