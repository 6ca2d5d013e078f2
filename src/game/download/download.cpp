#include "game/download/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_set>

#include "support/crypto.h"
#include "support/text.h"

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

bool hasher_matches(DownloadHasher& hasher, std::string_view expected) {
  return hasher.finish_hex() == expected;
}

std::string hex_lower(std::string_view bytes) { return crypto::hex(bytes); }

fs::path part_path(const fs::path& target) {
  return target.parent_path() / (target.filename().string() + ".part");
}

namespace {

constexpr int kAttempts = 3;
constexpr long kBufferSize = 64 * 1024;
// The body of an error status is read to its end, up to this much, so that the connection can
// serve the next attempt; a longer one ends the connection instead.
constexpr std::uint64_t kErrorBodyDrain = 64 * 1024;
// Bytes of one download waiting for its writer before the transfer is held back, and before
// a writer is woken for it.
constexpr std::size_t kQueuedPerDownload = 128 * 1024;
constexpr std::size_t kWakeBytes = 64 * 1024;
// Writer threads of a batch: enough that SHA-1 of 16 transfers keeps up with a fast line.
constexpr std::size_t kMaxWriters = 3;

Error io_error(int e) { return Error::io(IoError::from_errno(e)); }

// The same-target rule compares paths with "." segments, ".." segments and doubled slashes
// resolved; a path that has none (the usual case) is its own key.
std::string target_key(const fs::path& path) {
  const std::string& s = path.native();
  bool plain = !s.empty() && s.back() != '/';
  for (std::size_t start = 0; plain && start < s.size();) {
    std::size_t slash = s.find('/', start);
    std::size_t end = slash == std::string::npos ? s.size() : slash;
    std::string_view seg(s.data() + start, end - start);
    if ((seg.empty() && start != 0) || seg == "." || seg == "..") plain = false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return plain ? s : path.lexically_normal().native();
}

// The skip check: true when the target counts as installed.
Outcome<bool> already_installed(const Download& job) {
  struct stat st {};
  if (::stat(job.path.c_str(), &st) != 0) return false;
  if (job.size) return static_cast<std::uint64_t>(st.st_size) == *job.size;
  if (!job.hash) return true;
  int fd = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error(errno));
  DownloadHasher hasher(job.hash->kind);
  std::vector<char> buf(kBufferSize);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return fail(io_error(e));
    }
    if (n == 0) break;
    hasher.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return hasher_matches(hasher, job.hash->hex);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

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

// A fresh temporary file: whatever stands at its path (a link left there) is replaced, never
// written through.
int create_part(const std::string& part) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(part.c_str(), kFlags, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) return -1;
  return ::open(part.c_str(), kFlags, 0666);
}

bool ends_with_part(std::string_view key) {
  return key.size() > 5 && key.substr(key.size() - 5) == ".part";
}

// Process-wide register of the targets being downloaded, so that two jobs for one file never
// run at once even in two batches. A download also owns its temporary file: a target that is
// another download's temporary file, or whose temporary file is another's target, waits too.
// A batch that finds its job's target taken is woken when a target is let go.
class TargetRegistry {
 public:
  static TargetRegistry& instance() {
    static TargetRegistry registry;
    return registry;
  }

  bool claim(const std::string& key, CURLM* waiter) {
    const std::string part = key + ".part";
    std::lock_guard lock(mu_);
    const bool taken =
        held_.count(key) || held_.count(part) ||
        (ends_with_part(key) && held_.count(std::string_view(key).substr(0, key.size() - 5)));
    if (taken) {
      waiters_.insert(waiter);
      return false;
    }
    held_.insert(key);
    return true;
  }

  void release(const std::string& key, CURLM* self) {
    std::lock_guard lock(mu_);
    held_.erase(key);
    for (CURLM* w : waiters_)
      if (w != self) curl_multi_wakeup(w);
    // A batch still blocked puts itself back on the list when it tries again.
    waiters_.clear();
  }

  void forget(CURLM* waiter) {
    std::lock_guard lock(mu_);
    waiters_.erase(waiter);
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::mutex mu_;
  std::unordered_set<std::string, Hash, std::equal_to<>> held_;
  std::unordered_set<CURLM*> waiters_;
};

// The file side of one download: the temporary file, the digest and what its writer still
// has to do, in order. Commands carry the attempt they belong to.
struct FileSide {
  struct Command {
    enum class Kind { Open, Data, Finish, Drop } kind;
    int attempt = 0;
    std::string bytes;             // Data
    std::optional<Error> failure;  // Finish: what the transfer met, if it failed
    bool remove = false;           // Finish with a failure: remove the temporary file too
  };

  const Download* job = nullptr;
  std::string part;

  // Under Writers::mu_.
  std::deque<Command> queue;
  int open_due = 0;  // the attempt whose temporary file is to be made before its next command
  enum class State { Idle, Ready, Busy } state = State::Idle;  // Ready: in the ready list
  std::size_t queued_bytes = 0;
  bool held = false;  // its transfer waits for the queue to shrink
  std::optional<Error> error;

  // Only the writer working on it.
  int fd = -1;
  std::optional<DownloadHasher> hasher;
  std::uint64_t written = 0;

  // The attempt whose disk operation failed (0: none); its later data is dropped.
  std::atomic<int> failed_attempt{0};
};

// Threads that hash and write the bodies, then check and install the files, so that the thread
// driving the transfers never waits on a digest or the disk. Commands of one file run in order,
// one file on one thread at a time; files are taken in turn. Threads start as work comes; if
// none can be started, the commands run at once on the calling thread.
class Writers {
 public:
  struct Done {
    FileSide* file;
    std::optional<Error> error;
  };

  explicit Writers(CURLM* wake) : wake_(wake) {}
  ~Writers() { stop(); }
  Writers(const Writers&) = delete;
  Writers& operator=(const Writers&) = delete;

  // A new attempt: the temporary file is made afresh, together with the attempt's next command
  // so that a small file costs its writer one wake-up less.
  void open(FileSide& f, int attempt) {
    std::lock_guard lock(mu_);
    f.open_due = attempt;
  }
  // False when the file's queue is full: the transfer is then to pause, and is named by
  // take_news() once the queue has shrunk.
  bool data(FileSide& f, int attempt, std::string_view chunk) {
    std::unique_lock lock(mu_);
    if (f.queued_bytes >= kQueuedPerDownload && !threads_.empty()) {
      f.held = true;
      return false;
    }
    std::string buf;
    if (!spare_.empty()) {
      buf = std::move(spare_.back());
      spare_.pop_back();
    }
    buf.assign(chunk);
    f.queued_bytes += chunk.size();
    push(lock, f, {Kind::Data, attempt, std::move(buf), {}, false});
    return true;
  }
  // The transfer of the attempt has ended: close, check and install, or, when it failed, report
  // that failure unless a disk failure of the same attempt came first. The outcome comes from
  // take_news().
  void finish(FileSide& f, int attempt, std::optional<Error> failure = std::nullopt,
              bool remove = false) {
    post(f, {Kind::Finish, attempt, {}, std::move(failure), remove});
  }
  void drop(FileSide& f, int attempt) { post(f, {Kind::Drop, attempt, {}, {}, false}); }
  // Nothing is installed from now on. Returns once the installs under way are over and their
  // outcomes are in take_news().
  void close_installs() {
    std::unique_lock exclusive(install_mu_);
    installs_closed_ = true;
  }
  // The batch has ended: nothing more is installed. What was received is still written, so
  // that a temporary file left behind holds it; returns once the queues are empty.
  void stop() {
    close_installs();
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  // What the writers have for the batch: finished files and transfers that may go on.
  struct News {
    std::vector<Done> done;
    std::vector<FileSide*> resumable;
  };
  News take_news() {
    News out;
    if (!has_news_) return out;
    std::lock_guard lock(mu_);
    out.done = std::exchange(done_, {});
    out.resumable = std::exchange(resumable_, {});
    has_news_ = false;
    return out;
  }
  // The batch thread is about to wait in curl_multi_poll: false when news came meanwhile. The
  // writers wake it only while it waits.
  bool begin_wait() {
    waiting_ = true;
    if (!has_news_) return true;
    waiting_ = false;
    return false;
  }
  void end_wait() { waiting_ = false; }

 private:
  using Kind = FileSide::Command::Kind;

  void post(FileSide& f, FileSide::Command c) {
    std::unique_lock lock(mu_);
    push(lock, f, std::move(c));
  }

  void push(std::unique_lock<std::mutex>& lock, FileSide& f, FileSide::Command c) {
    if (f.open_due) f.queue.push_back({Kind::Open, std::exchange(f.open_due, 0), {}, {}, false});
    // A writer is woken for a file's end, or once enough of its body waits; the first chunks
    // of a small file wait for its end and go in the same turn.
    const bool urgent = c.kind != Kind::Data || f.queued_bytes >= kWakeBytes;
    f.queue.push_back(std::move(c));
    if (f.state == FileSide::State::Idle) {
      f.state = FileSide::State::Ready;
      ready_.push_back(&f);
    }
    if (!urgent || f.state != FileSide::State::Ready) return;
    if (!stop_ && idle_ == 0 && threads_.size() < kMaxWriters) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (...) {
        // No thread to be had now: the ones there are (or the caller) do the work.
      }
    }
    if (!threads_.empty()) {
      if (idle_ > 0) cv_.notify_one();
      return;
    }
    while (!ready_.empty()) run_one(lock);
  }

  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [&] { return stop_ || !ready_.empty(); });
      --idle_;
      if (ready_.empty()) return;  // stopping, nothing left
      run_one(lock);
    }
  }

  void run_one(std::unique_lock<std::mutex>& lock) {
    FileSide* f = ready_.front();
    ready_.pop_front();
    run_file(lock, *f);
  }

  // Runs what a file has queued, outside the lock, then settles it.
  void run_file(std::unique_lock<std::mutex>& lock, FileSide& file) {
    FileSide* f = &file;
    f->state = FileSide::State::Busy;
    std::deque<FileSide::Command> commands;
    commands.swap(f->queue);
    lock.unlock();
    // Held until the outcomes are posted, so that close_installs() finds them there.
    std::shared_lock installing(install_mu_);
    std::vector<std::optional<Error>> outcomes;
    for (auto& c : commands)
      if (auto outcome = execute(*f, c)) outcomes.push_back(std::move(*outcome));
    lock.lock();
    bool wake = !outcomes.empty();
    for (auto& c : commands) {
      if (c.kind != Kind::Data) continue;
      f->queued_bytes -= c.bytes.size();
      if (spare_.size() < kMaxParallelDownloads) spare_.push_back(std::move(c.bytes));
    }
    if (f->held && f->queued_bytes <= kQueuedPerDownload / 2) {
      f->held = false;
      resumable_.push_back(f);
      wake = true;
    }
    for (auto& o : outcomes) done_.push_back({f, std::move(o)});
    // Once this is done under the lock, the batch may let the file side go.
    if (f->queue.empty()) {
      f->state = FileSide::State::Idle;
    } else {
      f->state = FileSide::State::Ready;
      ready_.push_back(f);
    }
    if (wake) {
      has_news_ = true;
      if (waiting_) curl_multi_wakeup(wake_);
    }
  }

  // Records a disk failure of an attempt.
  void failed(FileSide& f, int attempt, Error e) {
    std::lock_guard lock(mu_);
    f.error = std::move(e);
    f.failed_attempt = attempt;
  }

  static void close_file(FileSide& f) {
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
  }

  // Runs one command outside the lock. Finish gives an outcome (none inside: installed).
  std::optional<std::optional<Error>> execute(FileSide& f, FileSide::Command& c) {
    const Download& job = *f.job;
    switch (c.kind) {
      case Kind::Open:
        close_file(f);
        f.hasher.reset();
        f.written = 0;
        f.fd = create_part(f.part);
        if (f.fd < 0) {
          failed(f, c.attempt, io_error(errno));
          return std::nullopt;
        }
        if (job.hash) f.hasher.emplace(job.hash->kind);
        return std::nullopt;
      case Kind::Data:
        if (f.fd < 0) return std::nullopt;
        if (f.hasher) f.hasher->update(c.bytes);
        f.written += c.bytes.size();
        if (!write_all(f.fd, c.bytes)) {
          failed(f, c.attempt, io_error(errno));
          close_file(f);
        }
        return std::nullopt;
      case Kind::Drop:
        close_file(f);
        return std::nullopt;
      case Kind::Finish:
        return finish_file(f, c);
    }
    return std::nullopt;
  }

  // Close, check size and digest, then install by renaming.
  // Under install_mu_, shared.
  std::optional<Error> finish_file(FileSide& f, FileSide::Command& c) {
    const Download& job = *f.job;
    if (installs_closed_) {
      close_file(f);
      return Error::network("cancelled");
    }
    // The file is made and written before the body is read on: a disk failure comes first.
    if (f.failed_attempt == c.attempt) {
      close_file(f);
      std::lock_guard lock(mu_);
      return f.error;
    }
    if (c.failure) {
      close_file(f);
      if (c.remove) ::unlink(f.part.c_str());
      return std::move(c.failure);
    }
    int fd = f.fd;
    f.fd = -1;
    if (fd < 0) return Error::io(IoError::msg("temporary file not open"));
    if (::close(fd) != 0) return io_error(errno);
    const bool size_ok = !job.size || *job.size == f.written;
    const bool hash_ok = !job.hash || (f.hasher && hasher_matches(*f.hasher, job.hash->hex));
    f.hasher.reset();
    if (!size_ok || !hash_ok) {
      ::unlink(f.part.c_str());
      return Error::corrupted(job.url);
    }
    if (job.executable && ::chmod(f.part.c_str(), 0755) != 0) return io_error(errno);
    if (::rename(f.part.c_str(), job.path.c_str()) != 0) return io_error(errno);
    return std::nullopt;
  }

  CURLM* wake_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::thread> threads_;
  std::deque<FileSide*> ready_;
  std::vector<std::string> spare_;  // emptied chunk buffers, kept for reuse
  std::vector<Done> done_;
  std::vector<FileSide*> resumable_;
  std::size_t idle_ = 0;
  std::atomic<bool> has_news_{false};  // set under mu_
  std::atomic<bool> waiting_{false};   // the batch thread is in curl_multi_poll
  bool stop_ = false;
  // Shared by a writer from running a file's commands to posting their outcomes.
  std::shared_mutex install_mu_;
  bool installs_closed_ = false;  // under install_mu_
};

// One batch on one curl multi handle, driven by the calling thread; the files are written by
// the batch's writers.
class Batch {
 public:
  Batch(const http::Client& client, std::vector<Download>& jobs, const ProgressFn& progress)
      : options_(client.options()), jobs_(jobs), progress_(progress) {
    http::global_init();
    multi_ = curl_multi_init();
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

Outcome<void> download_file(const http::Client& client, const Download& job) {
  std::vector<Download> one{job};
  ProgressFn none;
  return Batch(client, one, none).run();
}

Outcome<void> download_all(const http::Client& client, std::vector<Download> jobs,
                           const ProgressFn& progress) {
  return Batch(client, jobs, progress).run();
}

}  // namespace tavrin
