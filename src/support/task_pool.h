// Runs tasks on worker threads: at most `max_threads` at once, the rest waiting in order in a
// queue. A worker idle for `idle_timeout` ends, so a burst of calls leaves no threads behind.
// A task that throws is reported on standard error and the worker goes on. A thread that
// cannot be made is no exception: see spawn().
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
  // Starts a worker's thread; throws as std::thread does when none can be made.
  using ThreadStart = std::function<std::thread(std::function<void()>)>;

  struct Limits {
    std::size_t max_threads = 32;
    std::chrono::milliseconds idle_timeout{30'000};
    ThreadStart start_thread{};  // empty: std::thread
  };

  TaskPool() : TaskPool(Limits{}) {}
  explicit TaskPool(Limits limits);
  ~TaskPool();  // runs what is queued and waits for it
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues the task. False when it was not queued: no thread could be made for it and no
  // worker is alive to take it, so it will never run (it has been dropped). A task queued
  // while the pool could not add a thread waits for a worker that is alive.
  bool spawn(std::function<void()> task);
  const Limits& limits() const { return limits_; }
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
