// The threads of a batch that hash and write the bodies, then check and install the files.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/error.h"
#include "game/download/download.h"

namespace tavrin {

inline Error io_error(int e) { return Error::io(IoError::from_errno(e)); }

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
  bool data(FileSide& f, int attempt, std::string_view chunk);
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

  void post(FileSide& f, FileSide::Command c);
  void push(std::unique_lock<std::mutex>& lock, FileSide& f, FileSide::Command c);
  void work();
  void run_one(std::unique_lock<std::mutex>& lock);
  // Runs what a file has queued, outside the lock, then settles it.
  void run_file(std::unique_lock<std::mutex>& lock, FileSide& file);
  // Records a disk failure of an attempt.
  void failed(FileSide& f, int attempt, Error e);
  static void close_file(FileSide& f);
  // Runs one command outside the lock. Finish gives an outcome (none inside: installed).
  std::optional<std::optional<Error>> execute(FileSide& f, FileSide::Command& c);
  // Close, check size and digest, then install by renaming.
  // Under install_mu_, shared.
  std::optional<Error> finish_file(FileSide& f, FileSide::Command& c);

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

}  // namespace tavrin
