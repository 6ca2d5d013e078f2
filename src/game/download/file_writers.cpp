#include "game/download/file_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "support/file_io.h"

namespace tavrin {

namespace {

// Bytes of one download waiting for its writer before the transfer is held back, and before
// a writer is woken for it.
constexpr std::size_t kQueuedPerDownload = 128 * 1024;
constexpr std::size_t kWakeBytes = 64 * 1024;
// Writer threads of a batch: enough that SHA-1 of 16 transfers keeps up with a fast line.
constexpr std::size_t kMaxWriters = 3;

// A fresh temporary file: whatever stands at its path (a link left there) is replaced, never
// written through.
int create_part(const std::string& part) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(part.c_str(), kFlags, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) return -1;
  return ::open(part.c_str(), kFlags, 0666);
}

}  // namespace

bool Writers::data(FileSide& f, int attempt, std::string_view chunk) {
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

void Writers::post(FileSide& f, FileSide::Command c) {
  std::unique_lock lock(mu_);
  push(lock, f, std::move(c));
}

void Writers::push(std::unique_lock<std::mutex>& lock, FileSide& f, FileSide::Command c) {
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

void Writers::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [&] { return stop_ || !ready_.empty(); });
    --idle_;
    if (ready_.empty()) return;  // stopping, nothing left
    run_one(lock);
  }
}

void Writers::run_one(std::unique_lock<std::mutex>& lock) {
  FileSide* f = ready_.front();
  ready_.pop_front();
  run_file(lock, *f);
}

void Writers::run_file(std::unique_lock<std::mutex>& lock, FileSide& file) {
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

void Writers::failed(FileSide& f, int attempt, Error e) {
  std::lock_guard lock(mu_);
  f.error = std::move(e);
  f.failed_attempt = attempt;
}

void Writers::close_file(FileSide& f) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
}

std::optional<std::optional<Error>> Writers::execute(FileSide& f, FileSide::Command& c) {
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

std::optional<Error> Writers::finish_file(FileSide& f, FileSide::Command& c) {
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

}  // namespace tavrin
