#include "game/download/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <memory>
#include <set>

namespace tavrin {
namespace fs = std::filesystem;

DownloadHasher::DownloadHasher(FileHash::Kind kind) : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_) fatal("download: EVP_MD_CTX_new failed");
  const EVP_MD* md = kind == FileHash::Kind::Sha1 ? EVP_sha1() : EVP_sha512();
  if (EVP_DigestInit_ex(ctx_, md, nullptr) != 1) fatal("download: digest init failed");
}

DownloadHasher::~DownloadHasher() {
  if (ctx_) EVP_MD_CTX_free(ctx_);
}

DownloadHasher::DownloadHasher(DownloadHasher&& other) noexcept : ctx_(other.ctx_) {
  other.ctx_ = nullptr;
}

DownloadHasher& DownloadHasher::operator=(DownloadHasher&& other) noexcept {
  std::swap(ctx_, other.ctx_);
  return *this;
}

void DownloadHasher::update(std::string_view bytes) {
  if (ctx_ && !bytes.empty()) EVP_DigestUpdate(ctx_, bytes.data(), bytes.size());
}

std::string DownloadHasher::finish_hex() {
  if (!ctx_) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_, digest, &len);
  EVP_MD_CTX_free(ctx_);
  ctx_ = nullptr;
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), len));
}

void hasher_update(DownloadHasher& hasher, std::string_view bytes) { hasher.update(bytes); }

bool hasher_matches(DownloadHasher& hasher, std::string_view expected) {
  return hasher.finish_hex() == expected;
}

std::string hex_lower(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

fs::path part_path(const fs::path& target) {
  return target.parent_path() / (target.filename().string() + ".part");
}

namespace {

constexpr int kAttempts = 3;
constexpr long kBufferSize = 64 * 1024;

Error io_error(int e) { return Error::io(IoError::from_errno(e)); }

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

// One batch on one curl multi handle, driven by the calling thread.
class Batch {
 public:
  Batch(const http::Client& client, std::vector<Download>& jobs, const ProgressFn& progress)
      : options_(client.options()), jobs_(jobs), progress_(progress) {
    http::global_init();
    multi_ = curl_multi_init();
  }
  ~Batch() {
    // Dropped transfers leave their .part files where they are.
    for (auto& s : active_) close_part(*s);
    for (auto& s : active_)
      if (s->transfer && s->transfer->handle())
        curl_multi_remove_handle(multi_, s->transfer->handle());
    active_.clear();
    if (multi_) curl_multi_cleanup(multi_);
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  Outcome<void> run();

 private:
  struct Slot {
    std::size_t index = 0;
    std::string target_key;
    int attempt = 0;
    std::unique_ptr<http::Transfer> transfer;
    fs::path part;
    int fd = -1;
    std::uint64_t count = 0;
    std::optional<DownloadHasher> hasher;
    std::optional<Error> error;  // set by the callbacks: a disk failure or an error status
  };

  Outcome<void> fill();
  Outcome<void> complete(Slot* slot, CURLcode code);
  // Starts attempts until one is in flight; the error when the last one failed at once.
  std::optional<Error> launch(Slot& s);
  std::optional<Error> begin_attempt(Slot& s);
  std::optional<Error> end_attempt(Slot& s, const Result<http::Response, http::HttpError>& r);
  bool on_headers(Slot& s, const http::Response& head);
  bool on_data(Slot& s, std::string_view chunk);
  void succeeded();
  void release(Slot* s);
  static void close_part(Slot& s) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
  }

  http::ClientOptions options_;
  std::vector<Download>& jobs_;
  const ProgressFn& progress_;
  CURLM* multi_ = nullptr;
  std::list<std::size_t> pending_;
  std::vector<std::unique_ptr<Slot>> active_;
  std::set<std::string> busy_targets_;
  std::uint64_t done_ = 0;
};

Outcome<void> Batch::run() {
  const std::uint64_t n = jobs_.size();
  if (progress_) progress_(0, n);
  if (!multi_) return fail(Error::network("error sending request"));
  for (std::size_t i = 0; i < jobs_.size(); ++i) pending_.push_back(i);
  for (;;) {
    TAVRIN_TRY(fill());
    if (active_.empty()) return {};
    int still = 0;
    CURLMcode mc = curl_multi_perform(multi_, &still);
    if (mc != CURLM_OK) return fail(Error::network(curl_multi_strerror(mc)));
    bool finished_any = false;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode code = msg->data.result;
      Slot* slot = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&slot));
      finished_any = true;
      TAVRIN_TRY(complete(slot, code));
    }
    if (!finished_any && !active_.empty()) {
      mc = curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) return fail(Error::network(curl_multi_strerror(mc)));
    }
  }
}

Outcome<void> Batch::fill() {
  auto it = pending_.begin();
  while (active_.size() < kMaxParallelDownloads && it != pending_.end()) {
    const Download& job = jobs_[*it];
    std::string key = job.path.lexically_normal().string();
    if (busy_targets_.count(key)) {
      ++it;  // the same target is in flight: this job waits for it
      continue;
    }
    std::size_t index = *it;
    it = pending_.erase(it);
    auto installed = already_installed(job);
    if (!installed) return fail(std::move(installed).error());
    if (*installed) {
      succeeded();
      continue;
    }
    auto slot = std::make_unique<Slot>();
    slot->index = index;
    slot->target_key = key;
    if (auto err = launch(*slot)) return fail(std::move(*err));
    busy_targets_.insert(key);
    active_.push_back(std::move(slot));
  }
  return {};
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
  close_part(s);
  s.transfer.reset();
  s.error.reset();
  s.hasher.reset();
  s.count = 0;
  const Download& job = jobs_[s.index];
  fs::path parent = job.path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Error::io(IoError::from(ec));
  }
  s.part = part_path(job.path);
  Slot* sp = &s;
  s.transfer = std::make_unique<http::Transfer>(
      options_, http::Request::get(job.url),
      [this, sp](std::string_view chunk) { return on_data(*sp, chunk); },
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
    s.error = Error::network(http::status_error(head).message);
    return false;
  }
  // A fresh file: whatever stands at the temporary path (a link left there) is replaced, never
  // written through.
  if (::unlink(s.part.c_str()) != 0 && errno != ENOENT) {
    s.error = io_error(errno);
    return false;
  }
  s.fd = ::open(s.part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (s.fd < 0) {
    s.error = io_error(errno);
    return false;
  }
  s.count = 0;
  if (const auto& hash = jobs_[s.index].hash) s.hasher.emplace(hash->kind);
  return true;
}

bool Batch::on_data(Slot& s, std::string_view chunk) {
  if (s.hasher) s.hasher->update(chunk);
  s.count += chunk.size();
  if (!write_all(s.fd, chunk)) {
    s.error = io_error(errno);
    return false;
  }
  return true;
}

std::optional<Error> Batch::end_attempt(Slot& s, const Result<http::Response, http::HttpError>& r) {
  const Download& job = jobs_[s.index];
  if (s.error || !r) {
    close_part(s);
    if (s.error) return std::move(*s.error);
    return Error::network(r.error().message);
  }
  if (s.fd < 0) return Error::io(IoError::msg("temporary file not open"));
  int fd = s.fd;
  s.fd = -1;
  if (::close(fd) != 0) return io_error(errno);
  bool size_ok = !job.size || *job.size == s.count;
  bool hash_ok = !job.hash || (s.hasher && hasher_matches(*s.hasher, job.hash->hex));
  if (!size_ok || !hash_ok) {
    ::unlink(s.part.c_str());
    return Error::corrupted(job.url);
  }
  if (job.executable && ::chmod(s.part.c_str(), 0755) != 0) return io_error(errno);
  if (::rename(s.part.c_str(), job.path.c_str()) != 0) return io_error(errno);
  return std::nullopt;
}

Outcome<void> Batch::complete(Slot* slot, CURLcode code) {
  Slot& s = *slot;
  curl_multi_remove_handle(multi_, s.transfer->handle());
  auto r = s.transfer->finish(code);
  s.transfer.reset();
  auto err = end_attempt(s, r);
  if (!err) {
    release(slot);
    succeeded();
    return {};
  }
  if (s.attempt < kAttempts) err = launch(s);  // the next attempt starts at once
  if (err) return fail(std::move(*err));
  return {};
}

void Batch::succeeded() {
  ++done_;
  if (progress_) progress_(done_, jobs_.size());
}

void Batch::release(Slot* s) {
  busy_targets_.erase(s->target_key);
  auto it =
      std::find_if(active_.begin(), active_.end(), [&](const auto& p) { return p.get() == s; });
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
