// The pool at its natural size: one worker per logical processor.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sync.h"
#include "worker_pool.h"

namespace kilnbox {
namespace {

using test::Gate;
using test::Tally;

// hardware_concurrency answers 0 when it cannot tell, so the floor of 1 keeps the expected worker
// count positive.
unsigned processors() {
  return std::max(1u, std::thread::hardware_concurrency());
}

// Spawns `count` tasks that wait at `gate`, counting those running in `running` and those
// done in `done`.
void spawn_waiting(std::size_t count, const std::shared_ptr<Gate>& gate,
                   const std::shared_ptr<Tally>& running, const std::shared_ptr<Tally>& done) {
  // The gate and tallies are held by shared_ptr so they outlive the test if a task runs late;
  // running drops before done rises, so running counts only tasks parked at the gate.
  for (std::size_t i = 0; i < count; ++i) {
    spawn_task([gate, running, done] {
      running->up();
      gate->wait();
      running->down();
      done->up();
    });
  }
}

TEST(WorkerPool, RunsOneTaskPerLogicalProcessorAtOnceAndQueuesTheRest) {
  const std::size_t workers = processors();
  auto gate = std::make_shared<Gate>();
  auto running = std::make_shared<Tally>();
  auto done = std::make_shared<Tally>();
  // One task more than there are workers: with every worker blocked at the gate, the extra one has
  // to stay queued.
  spawn_waiting(workers + 1, gate, running, done);

  ASSERT_TRUE(running->wait_for(workers));
  // The pause gives the extra task time to start if a spare thread existed; with 8 processors, 9
  // tasks must still peak at 8.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(running->highest(), workers);

  gate->open();
  // Opening the gate frees a worker for the queued task, and the peak is checked again so it never
  // rose.
  ASSERT_TRUE(done->wait_for(workers + 1));
  EXPECT_EQ(running->highest(), workers);
}

TEST(WorkerPool, EveryWorkerCarriesOnAfterItsTaskThrows) {
  const std::size_t workers = processors();
  auto thrown = std::make_shared<Tally>();
  // Twice as many throwing tasks as workers, so some worker must take another task after one of
  // its tasks threw.
  for (std::size_t i = 0; i < workers * 2; ++i) {
    spawn_task([thrown] {
      thrown->up();
      throw std::runtime_error("task fault");
    });
  }
  ASSERT_TRUE(thrown->wait_for(workers * 2));

  // All workers are still there: as many tasks as workers can be held at once.
  auto gate = std::make_shared<Gate>();
  auto running = std::make_shared<Tally>();
  auto done = std::make_shared<Tally>();
  // If a worker had died, fewer than `workers` tasks could block at once and the wait would time
  // out.
  spawn_waiting(workers, gate, running, done);
  EXPECT_TRUE(running->wait_for(workers));
  gate->open();
  ASSERT_TRUE(done->wait_for(workers));
}

TEST(WorkerPool, RunsEveryTaskSpawnedFromManyThreadsAndFromTasks) {
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kTasksEach = 1000;
  auto done = std::make_shared<Tally>();
  std::vector<std::thread> spawners;
  for (std::size_t t = 0; t < kThreads; ++t) {
    spawners.emplace_back([done] {
      for (std::size_t i = 0; i < kTasksEach; ++i) {
        // Every other task hands on a follow-up task of its own.
        if (i % 2 == 0) {
          // Each outer task ends in one count either way, so the total stays 4 × 1000 = 4000 even
          // with follow-ups spawned from inside tasks.
          spawn_task([done] { spawn_task([done] { done->up(); }); });
        } else {
          spawn_task([done] { done->up(); });
        }
      }
    });
  }
  for (auto& spawner : spawners) spawner.join();
  ASSERT_TRUE(done->wait_for(kThreads * kTasksEach));
  // The pause lets a task that ran twice push the count past 4000 before the exact check.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(done->value(), kThreads * kTasksEach);
}

TEST(WorkerPool, ReleasesWhatATaskHoldsOnceItHasRun) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  auto done = std::make_shared<Tally>();
  spawn_task([held = std::move(held), done] { done->up(); });
  ASSERT_TRUE(done->wait_for(1));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // done->up() runs inside the task, before the pool can drop it, so the release is polled for up
  // to ten seconds.
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace kilnbox
