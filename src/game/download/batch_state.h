// What the transfer threads of one batch share.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "app/error.h"
#include "game/download/download.h"

namespace tavrin {

// What the transfer threads of one batch share: the cursor into the jobs, the count and the
// end of the batch.
class BatchState {
 public:
  BatchState(std::vector<Download>& jobs, const ProgressFn& progress)
      : jobs(jobs), progress_(progress) {}

  // The next job in list order that no thread has taken.
  std::optional<std::size_t> take() {
    std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i < jobs.size()) return i;
    return std::nullopt;
  }

  bool ended() const { return ended_.load(std::memory_order_acquire); }

  // Installs a job by `install` (none: it was in place) and counts it, unless the batch has
  // ended (`ended` set, nothing done). A failed install is not counted.
  template <class Install>
  std::optional<Error> settle(Install&& install, bool& ended) {
    // Shared so that end() returns only once the installs under way are counted.
    std::shared_lock lock(end_mu_);
    ended = ended_.load(std::memory_order_relaxed);
    if (ended) return std::nullopt;
    if (auto err = install()) return err;
    std::lock_guard count(count_mu_);
    ++done_;
    if (progress_) progress_(done_, jobs.size());
    return std::nullopt;
  }

  // Ends the batch; the first error is its outcome. Nothing is installed or counted after.
  void end(std::optional<Error> error, std::exception_ptr fault = nullptr) {
    {
      std::unique_lock lock(end_mu_);
      if (ended_.load(std::memory_order_relaxed)) return;
      error_ = std::move(error);
      fault_ = std::move(fault);
      ended_.store(true, std::memory_order_release);
    }
    std::lock_guard lock(multis_mu_);
    for (CURLM* m : multis_) curl_multi_wakeup(m);
  }

  void enlist(CURLM* multi) {
    std::lock_guard lock(multis_mu_);
    multis_.push_back(multi);
  }
  void dismiss(CURLM* multi) {
    std::lock_guard lock(multis_mu_);
    multis_.erase(std::remove(multis_.begin(), multis_.end(), multi), multis_.end());
  }

  // Once every thread has stopped.
  Outcome<void> outcome() {
    if (fault_) std::rethrow_exception(fault_);
    if (error_) return fail(std::move(*error_));
    return {};
  }

  std::vector<Download>& jobs;

 private:
  const ProgressFn& progress_;
  std::atomic<std::size_t> next_{0};
  std::shared_mutex end_mu_;
  std::atomic<bool> ended_{false};  // set under end_mu_, exclusive
  std::optional<Error> error_;
  std::exception_ptr fault_;
  std::mutex count_mu_;
  std::uint64_t done_ = 0;
  std::mutex multis_mu_;
  std::vector<CURLM*> multis_;
};

}  // namespace tavrin
