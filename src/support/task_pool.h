// Runs tasks on worker threads: at most `max_threads` at once, the rest waiting in order in a
// queue. A worker idle for `idle_timeout` ends, so a burst of calls leaves no threads behind.
// A task that throws is reported on standard error and the worker goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tavrin {

class TaskPool {
 public:
  struct Limits {
    std::size_t max_threads = 32;
    std::chrono::milliseconds idle_timeout{30'000};
  };

  TaskPool() : TaskPool(Limits{}) {}
  explicit TaskPool(Limits limits);
  ~TaskPool();  // runs what is queued and waits for it
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);
  // Blocks until no task is queued or running (tests).
  void wait_idle();
  // Workers alive now, busy or idle.
  std::size_t thread_count() const;

 private:
  void worker();
  void join_retired();

  const Limits limits_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  std::unordered_map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> retired_;  // ended workers, joined by the next spawn
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool stop_ = false;
};

}  // namespace tavrin
