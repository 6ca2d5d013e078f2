#include "support/task_pool.h"

#include <cstdio>
#include <exception>

namespace tavrin {

namespace {

TaskPool::Limits at_least_one_thread(TaskPool::Limits limits) {
  if (limits.max_threads == 0) limits.max_threads = 1;
  return limits;
}

}  // namespace

TaskPool::TaskPool(Limits limits) : limits_(at_least_one_thread(limits)) {}

TaskPool::~TaskPool() {
  std::vector<std::thread> all;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  {
    std::unique_lock lock(mu_);
    // Workers leave the map as they end; each is joined outside the lock.
    idle_cv_.wait(lock, [&] { return threads_.empty(); });
    all.swap(retired_);
  }
  for (auto& t : all) t.join();
}

void TaskPool::join_retired() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mu_);
    done.swap(retired_);
  }
  // These have left their loop: joining only waits for the thread to finish returning.
  for (auto& t : done) t.join();
}

bool TaskPool::spawn(std::function<void()> task) {
  join_retired();
  std::unique_lock lock(mu_);
  queue_.push_back(std::move(task));
  // Idle workers that have not woken yet are counted against the queue.
  if (queue_.size() > idle_ && threads_.size() < limits_.max_threads) {
    std::thread t;
    try {
      t = limits_.start_thread ? limits_.start_thread([this] { worker(); })
                               : std::thread([this] { worker(); });
    } catch (...) {
      // No thread to be had (the system's limit on threads or memory): the workers alive
      // take the task in their turn; with none, nothing ever would.
    }
    if (t.joinable()) {
      const auto id = t.get_id();
      threads_.emplace(id, std::move(t));
      return true;
    }
    if (threads_.empty()) {
      auto dropped = std::move(queue_.back());
      queue_.pop_back();
      lock.unlock();  // its captures go outside the lock
      return false;
    }
  }
  cv_.notify_one();
  return true;
}

void TaskPool::wait_idle() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

void TaskPool::worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    const bool woken =
        cv_.wait_for(lock, limits_.idle_timeout, [&] { return stop_ || !queue_.empty(); });
    --idle_;
    if (!woken || queue_.empty()) break;  // idle too long, or stopping with nothing left
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[launcher] tâche interrompue : %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "[launcher] tâche interrompue\n");
    }
    // The task's captures go before the lock is taken again.
    task = nullptr;
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
  }
  // Hands its own thread over to be joined; it touches nothing of the pool after this.
  auto self = threads_.find(std::this_thread::get_id());
  if (self != threads_.end()) {
    retired_.push_back(std::move(self->second));
    threads_.erase(self);
  }
  idle_cv_.notify_all();
}

}  // namespace tavrin
