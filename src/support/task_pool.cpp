#include "support/task_pool.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>

namespace tavrin {

namespace {

TaskPool::Limits at_least_one_thread(TaskPool::Limits limits) {
  if (limits.max_threads == 0) limits.max_threads = 1;
  return limits;
}

// Runs a task or a handler of the pool; what it throws is reported, not passed on.
void run_reported(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[launcher] tâche interrompue : %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[launcher] tâche interrompue\n");
  }
}

}  // namespace

TaskPool::TaskPool(Limits limits) : limits_(at_least_one_thread(std::move(limits))) {
  lanes_.push_back({limits_.max_threads});
}

TaskPool::~TaskPool() {
  Threads all;
  {
    std::unique_lock lock(mu_);
    stop_ = true;
    cv_.notify_all();
    timer_cv_.notify_all();
    // Threads leave the list as they end; each is joined outside the lock.
    idle_cv_.wait(lock, [&] { return threads_.empty(); });
    all.swap(retired_);
  }
  for (auto& t : all) t.join();
}

TaskPool::Lane TaskPool::add_lane(std::size_t share) {
  std::lock_guard lock(mu_);
  lanes_.push_back({std::max<std::size_t>(share, 1)});
  return lanes_.size() - 1;
}

void TaskPool::join_retired() {
  Threads done;
  {
    std::lock_guard lock(mu_);
    done.swap(retired_);
  }
  // These have left their loop: joining only waits for the thread to finish returning.
  for (auto& t : done) t.join();
}

std::size_t TaskPool::startable() const {
  std::size_t n = 0;
  for (const auto& l : lanes_)
    if (l.running < l.share) n += std::min(l.queued, l.share - l.running);
  return n;
}

bool TaskPool::start(bool as_timer) {
  // The thread's place is made first: once it runs, nothing is left that can fail.
  try {
    threads_.emplace_back();
  } catch (...) {
    return false;
  }
  const auto self = std::prev(threads_.end());
  try {
    std::function<void()> body = [this, self, as_timer] {
      if (as_timer)
        timer(self);
      else
        worker(self);
    };
    *self =
        limits_.start_thread ? limits_.start_thread(std::move(body)) : std::thread(std::move(body));
  } catch (...) {
    // No thread to be had (the system's limit on threads or memory).
  }
  if (!self->joinable()) {
    threads_.erase(self);
    return false;
  }
  return true;
}

bool TaskPool::spawn(std::function<void()> task, Lane lane, std::function<void()> expired) {
  join_retired();
  std::unique_lock lock(mu_);
  Share& share = lanes_.at(lane);
  queue_.push_back({lane, std::move(task), std::move(expired), Clock::now() + limits_.max_wait});
  ++share.queued;
  // Within its lane's share, counting the lane's tasks already waiting ahead of it.
  const bool within_share = share.running + share.queued <= share.share;
  // Idle workers that have not woken yet are counted against the queue.
  bool served = within_share && startable() <= idle_;
  if (within_share && !served && workers_ < limits_.max_threads && start(false)) {
    ++workers_;
    served = true;
  }
  if (!served && workers_ > 0 && !timer_alive_ && start(true)) timer_alive_ = true;
  if (!served && !(workers_ > 0 && timer_alive_)) {
    // Nothing would ever run it, or nothing would end its wait: it is handed back now.
    std::list<Entry> dropped;
    dropped.splice(dropped.end(), queue_, std::prev(queue_.end()));
    --share.queued;
    lock.unlock();  // its captures go outside the lock
    return false;
  }
  cv_.notify_one();
  timer_cv_.notify_one();
  return true;
}

void TaskPool::wait_idle() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0 && !expiring_; });
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(mu_);
  return workers_;
}

void TaskPool::worker(Threads::iterator self) {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    const bool woken = cv_.wait_for(lock, limits_.idle_timeout,
                                    [&] { return startable() > 0 || (stop_ && queue_.empty()); });
    --idle_;
    if (!woken || startable() == 0) break;  // idle too long, or stopping with nothing left
    // The oldest task whose lane has room.
    auto next = std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) {
      return lanes_[e.lane].running < lanes_[e.lane].share;
    });
    std::list<Entry> taken;
    taken.splice(taken.end(), queue_, next);
    if (queue_.empty()) {
      timer_cv_.notify_one();       // nothing left for the timer to watch
      if (stop_) cv_.notify_all();  // nor for a stopping pool's idle workers
    }
    const Lane lane = taken.front().lane;
    --lanes_[lane].queued;
    ++lanes_[lane].running;
    ++running_;
    lock.unlock();
    run_reported(taken.front().task);
    // The task's captures go before the lock is taken again.
    taken.clear();
    lock.lock();
    --lanes_[lane].running;
    --running_;
    if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
  }
  // Hands its own thread over to be joined; it touches nothing of the pool after this.
  --workers_;
  retired_.splice(retired_.end(), threads_, self);
  idle_cv_.notify_all();
}

void TaskPool::timer(Threads::iterator self) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stop_) break;
      timer_cv_.wait_for(lock, limits_.idle_timeout, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) break;
      continue;
    }
    const auto now = Clock::now();
    // Tasks queue in order and wait alike, so the first is the first due.
    if (const auto due = queue_.front().deadline; due > now) {
      timer_cv_.wait_until(lock, due);  // a copy: the task may be taken while the lock is let go
      continue;
    }
    std::list<Entry> late;
    while (!queue_.empty() && queue_.front().deadline <= now) {
      --lanes_[queue_.front().lane].queued;
      late.splice(late.end(), queue_, queue_.begin());
    }
    expiring_ = true;
    if (queue_.empty()) cv_.notify_all();  // a stopping pool's idle workers may end
    lock.unlock();
    for (const auto& e : late)
      if (e.expired) run_reported(e.expired);
    late.clear();
    lock.lock();
    expiring_ = false;
    if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
  }
  timer_alive_ = false;
  retired_.splice(retired_.end(), threads_, self);
  idle_cv_.notify_all();
}

}  // namespace tavrin
