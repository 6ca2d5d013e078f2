// Runs tasks on worker threads: at most `max_threads` at once for all tasks together, and at
// most a lane's own share for the tasks of one lane, so that tasks stuck on one thing hold up
// only each other, and only up to their share. A task that cannot start at once waits in order
// for a free worker, but never longer than `max_wait`: then it is dropped and its `expired`
// handler runs in its place. A worker idle for `idle_timeout` ends, so a burst of calls leaves
// no threads behind. A task that throws is reported on standard error and the worker goes on.
// A thread that cannot be made is no exception: see spawn().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin {

class TaskPool {
 public:
  // Starts a thread of the pool; throws as std::thread does when none can be made.
  using ThreadStart = std::function<std::thread(std::function<void()>)>;
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::size_t max_threads = 128;  // workers of all lanes together
    std::chrono::milliseconds idle_timeout{30'000};
    std::chrono::milliseconds max_wait{1'000};  // a task waits no longer for a worker
    ThreadStart start_thread{};                 // empty: std::thread
  };

  // A group of tasks with a share of the workers; lane 0 is the pool's own, whose share is
  // the whole pool.
  using Lane = std::size_t;

  TaskPool() : TaskPool(Limits{}) {}
  explicit TaskPool(Limits limits);
  // Waits for the running tasks; those still waiting start or expire as they would.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // A new lane whose tasks hold at most `share` workers at once (at least one).
  Lane add_lane(std::size_t share);

  // Queues the task. Later, exactly one of `task` and `expired` runs: `expired` (on the pool's
  // timer thread) when the task found no worker within `max_wait`. False when it was not
  // queued and neither will run: it cannot start now and no thread could be made to run it
  // or to time its wait (the system's limit on threads or memory).
  bool spawn(std::function<void()> task, Lane lane = 0, std::function<void()> expired = {});
  const Limits& limits() const { return limits_; }
  // Blocks until no task is queued or running (tests).
  void wait_idle();
  // Workers alive now, busy or idle; the timer thread is not counted.
  std::size_t thread_count() const;

 private:
  struct Share {
    std::size_t share;
    std::size_t running = 0;  // its tasks on a worker now
    std::size_t queued = 0;   // its tasks waiting
  };
  struct Entry {
    Lane lane;
    std::function<void()> task;
    std::function<void()> expired;
    Clock::time_point deadline;
  };
  using Threads = std::list<std::thread>;

  void worker(Threads::iterator self);
  void timer(Threads::iterator self);
  // Starts a worker or the timer; false when no thread could be made.
  bool start(bool as_timer);
  void join_retired();
  // Waiting tasks that a free worker could take now.
  std::size_t startable() const;

  const Limits limits_;
  mutable std::mutex mu_;
  std::condition_variable cv_;        // workers: a task can start, or the pool stops
  std::condition_variable timer_cv_;  // the timer: the queue changed
  std::condition_variable idle_cv_;
  std::vector<Share> lanes_;
  std::list<Entry> queue_;  // in arrival order, so deadlines only grow
  Threads threads_;         // workers and the timer
  Threads retired_;         // ended, joined by the next spawn
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool timer_alive_ = false;
  bool expiring_ = false;  // the timer runs `expired` handlers
  bool stop_ = false;
};

}  // namespace tavrin
