// The pool with one worker, as on a machine with one logical processor: tasks run one at a
// time, in the order they were handed over.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "wait_helpers.h"
#include "worker_pool.h"

namespace kilnbox {
namespace {

using testing::Gate;
using testing::Tally;

// Fixed before anything in this program reaches the pool.
[[maybe_unused]] const bool one_worker = [] {
  set_worker_count(1);
  return true;
}();

TEST(OneWorkerPool, RunsTasksOneAtATimeInTheOrderGiven) {
  constexpr std::size_t kTasks = 50;
  auto running = std::make_shared<Tally>();
  auto done = std::make_shared<Tally>();
  auto order = std::make_shared<std::vector<std::size_t>>();
  auto order_mutex = std::make_shared<std::mutex>();
  for (std::size_t i = 0; i < kTasks; ++i) {
    spawn_task([=] {
      running->up();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      {
        std::lock_guard lock(*order_mutex);
        order->push_back(i);
      }
      running->down();
      done->up();
    });
  }
  ASSERT_TRUE(done->wait_for(kTasks));
  EXPECT_EQ(running->highest(), 1u);
  std::lock_guard lock(*order_mutex);
  ASSERT_EQ(order->size(), kTasks);
  for (std::size_t i = 0; i < kTasks; ++i) EXPECT_EQ((*order)[i], i);
}

TEST(OneWorkerPool, TheWorkerCarriesOnAfterATaskThrows) {
  auto done = std::make_shared<Tally>();
  spawn_task([] { throw std::runtime_error("task fault"); });
  spawn_task([] { throw 42; });
  spawn_task([done] { done->up(); });
  EXPECT_TRUE(done->wait_for(1));
}

TEST(OneWorkerPool, TheSizeCannotChangeOnceThePoolExists) {
  auto warm = std::make_shared<Tally>();
  spawn_task([warm] { warm->up(); });
  ASSERT_TRUE(warm->wait_for(1));

  set_worker_count(4);
  auto gate = std::make_shared<Gate>();
  auto running = std::make_shared<Tally>();
  auto done = std::make_shared<Tally>();
  for (int i = 0; i < 2; ++i) {
    spawn_task([gate, running, done] {
      running->up();
      gate->wait();
      running->down();
      done->up();
    });
  }
  ASSERT_TRUE(running->wait_for(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(running->highest(), 1u);
  gate->open();
  ASSERT_TRUE(done->wait_for(2));
}

}  // namespace
}  // namespace kilnbox
