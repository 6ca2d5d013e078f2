// Runs tasks on worker threads. A task never waits for a free worker: when all are busy a new
// one is started, so a long task (a sign-in waiting for the browser) cannot starve the others.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin {

class TaskPool {
 public:
  TaskPool() = default;
  ~TaskPool();  // waits for running tasks
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);
  // Blocks until no task is queued or running (tests).
  void wait_idle();

 private:
  void worker();

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool stop_ = false;
};

}  // namespace tavrin
