#include "support/task_pool.h"
#include "fixtures/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tavrin {
namespace {
using test::eventually;

using namespace std::chrono_literals;

// Threads of this process, as the system counts them.
std::size_t process_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Tasks that wait until the test opens the gate.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::size_t waiting = 0;
  void pass() {
    std::unique_lock lock(mu);
    ++waiting;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  bool wait_for_waiting(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 20s, [&] { return waiting >= n; });
  }
};

// Tasks wait this long here, so that a loaded machine cannot make them expire.
constexpr auto kLongWait = std::chrono::minutes(5);

TEST(TaskPool, ManyWaitingTasksUseNoMoreThreadsThanTheBound) {
  const std::size_t before = process_threads();
  std::atomic<int> done{0};
  Gate gate;
  {
    TaskPool pool(TaskPool::Limits{.max_wait = kLongWait});  // otherwise the launcher's own
    for (int i = 0; i < 300; ++i)
      pool.spawn([&] {
        gate.pass();
        ++done;
      });
    ASSERT_TRUE(gate.wait_for_waiting(TaskPool::Limits{}.max_threads));
    // The workers, and the timer of the tasks that wait.
    EXPECT_LE(process_threads(), before + TaskPool::Limits{}.max_threads + 1);
    EXPECT_EQ(pool.thread_count(), TaskPool::Limits{}.max_threads);
    gate.release();
    pool.wait_idle();
    EXPECT_EQ(done.load(), 300);
  }
  EXPECT_EQ(process_threads(), before);
}

TEST(TaskPool, QueuedTasksRunInOrderAndIdleWorkersEnd) {
  const std::size_t before = process_threads();
  TaskPool pool(TaskPool::Limits{.max_threads = 1, .idle_timeout = 50ms, .max_wait = kLongWait});
  Gate gate;
  std::vector<int> order;
  pool.spawn([&] { gate.pass(); });
  for (int i = 0; i < 50; ++i) pool.spawn([&order, i] { order.push_back(i); });
  ASSERT_TRUE(gate.wait_for_waiting(1));
  EXPECT_EQ(pool.thread_count(), 1u);
  gate.release();
  pool.wait_idle();
  std::vector<int> want(50);
  for (int i = 0; i < 50; ++i) want[i] = i;
  EXPECT_EQ(order, want);
  // With nothing to do, the worker ends; a later task starts a new one.
  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  EXPECT_TRUE(eventually([&] { return process_threads() == before; }));
  std::atomic<bool> ran{false};
  pool.spawn([&] { ran = true; });
  pool.wait_idle();
  EXPECT_TRUE(ran.load());
}

TEST(TaskPool, BurstsLeaveNoThreadsBehind) {
  const std::size_t before = process_threads();
  TaskPool pool(TaskPool::Limits{.max_threads = 8, .idle_timeout = 50ms});
  for (int round = 0; round < 3; ++round) {
    Gate gate;
    for (int i = 0; i < 40; ++i) pool.spawn([&] { gate.pass(); });
    ASSERT_TRUE(gate.wait_for_waiting(8));
    EXPECT_LE(process_threads(), before + 8 + 1);  // and the timer
    gate.release();
    pool.wait_idle();
    EXPECT_TRUE(eventually([&] { return process_threads() == before; })) << round;
  }
}

TEST(TaskPool, AThrowingTaskIsReportedAndTheWorkerGoesOn) {
  TaskPool pool(TaskPool::Limits{.max_threads = 1});
  std::atomic<bool> ran{false};
  ::testing::internal::CaptureStderr();
  pool.spawn([] { throw std::runtime_error("plus de mémoire"); });
  pool.spawn([] { throw 7; });
  pool.spawn([&] { ran = true; });
  pool.wait_idle();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(err, "[launcher] tâche interrompue : plus de mémoire\n[launcher] tâche interrompue\n");
}

TEST(TaskPool, DestructionRunsWhatIsQueued) {
  std::atomic<int> done{0};
  {
    TaskPool pool(TaskPool::Limits{.max_threads = 2});
    for (int i = 0; i < 100; ++i) pool.spawn([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 100);
}

// A lane's tasks hold no more workers than its share, so that another lane's start at once;
// all of them together hold no more than the pool's bound.
TEST(TaskPool, LanesHoldTheirShareWithinTheWholeBound) {
  TaskPool pool(TaskPool::Limits{.max_threads = 6, .max_wait = kLongWait});
  const TaskPool::Lane stuck = pool.add_lane(2);
  const TaskPool::Lane other = pool.add_lane(2);
  Gate gate;
  std::atomic<int> done{0};
  const auto held = [&] {
    gate.pass();
    ++done;
  };
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.spawn(held, stuck));
  ASSERT_TRUE(gate.wait_for_waiting(2));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(pool.spawn(held, other));
  ASSERT_TRUE(gate.wait_for_waiting(4)) << "the other lane waited behind the full one";
  EXPECT_EQ(pool.thread_count(), 4u);
  // The pool's own lane gets what is left of the bound.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.spawn(held));
  ASSERT_TRUE(gate.wait_for_waiting(6));
  EXPECT_EQ(pool.thread_count(), 6u);
  gate.release();
  pool.wait_idle();
  EXPECT_EQ(done.load(), 10);
}

// A task that finds no worker within the longest wait never runs; its handler runs once.
TEST(TaskPool, ATaskThatFindsNoWorkerInTimeExpiresOnce) {
  using Clock = std::chrono::steady_clock;
  TaskPool pool(TaskPool::Limits{.max_threads = 1, .max_wait = 200ms});
  const TaskPool::Lane lane = pool.add_lane(1);
  Gate gate;
  ASSERT_TRUE(pool.spawn([&] { gate.pass(); }));
  ASSERT_TRUE(gate.wait_for_waiting(1));
  std::atomic<int> ran{0}, expired{0};
  std::mutex mu;
  std::vector<Clock::duration> waited;
  // One waits for the whole bound, one for its lane's share as well.
  const auto asked = Clock::now();
  for (TaskPool::Lane l : {TaskPool::Lane{0}, lane})
    ASSERT_TRUE(pool.spawn([&] { ++ran; }, l,
                           [&] {
                             std::lock_guard lock(mu);
                             waited.push_back(Clock::now() - asked);
                             ++expired;
                           }));
  EXPECT_TRUE(eventually([&] { return expired == 2; }));
  gate.release();
  pool.wait_idle();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(expired.load(), 2);
  for (auto w : waited) {
    EXPECT_GE(w, 200ms);
    EXPECT_LT(w, 10s);
  }
}

// A thread start that fails, as std::thread's does when the system has no thread left to give,
// while `refuse` is set.
struct RefusingStart {
  std::atomic<bool> refuse{false};
  std::atomic<int> refused{0};
  TaskPool::Limits limits(std::size_t max_threads) {
    return {.max_threads = max_threads,
            .max_wait = kLongWait,
            .start_thread = [this](std::function<void()> body) {
              if (refuse) {
                ++refused;
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
              }
              return std::thread(std::move(body));
            }};
  }
};

TEST(TaskPool, ATaskThatNoThreadCanTakeIsRefusedAndOneWithAWorkerWaitsForIt) {
  RefusingStart start;
  TaskPool pool(start.limits(4));
  const TaskPool::Lane one = pool.add_lane(1);
  std::atomic<int> ran{0};

  // No worker at all: the task is handed back, not left in a queue nothing serves.
  start.refuse = true;
  EXPECT_FALSE(pool.spawn([&] { ++ran; }));
  EXPECT_EQ(start.refused.load(), 1);
  EXPECT_EQ(pool.thread_count(), 0u);
  pool.wait_idle();  // nothing queued
  EXPECT_EQ(ran.load(), 0);

  // A worker is busy, and a task waits for its lane (the pool makes its timer for it).
  start.refuse = false;
  Gate gate;
  ASSERT_TRUE(pool.spawn([&] { gate.pass(); }, one));
  ASSERT_TRUE(gate.wait_for_waiting(1));
  ASSERT_TRUE(pool.spawn([&] { ++ran; }, one));
  EXPECT_EQ(pool.thread_count(), 1u);
  // The next tasks cannot get threads of their own and wait for that worker.
  start.refuse = true;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.spawn([&] { ++ran; }));
  EXPECT_EQ(start.refused.load(), 4);
  EXPECT_EQ(pool.thread_count(), 1u);
  gate.release();
  pool.wait_idle();
  EXPECT_EQ(ran.load(), 4);

  // The idle worker takes the next one without a new thread.
  EXPECT_TRUE(pool.spawn([&] { ++ran; }));
  pool.wait_idle();
  EXPECT_EQ(ran.load(), 5);
  EXPECT_EQ(start.refused.load(), 4);
}

}  // namespace
}  // namespace tavrin
