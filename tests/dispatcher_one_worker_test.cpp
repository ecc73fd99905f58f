// The pool with one worker, as on a machine with one logical processor: tasks run one at a
// time, in the order they were handed over.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cases.h"
#include "dispatch.h"
#include "dispatcher.h"
#include "sync.h"
#include "worker_pool.h"

namespace kilnbox {
namespace {

using test::CountedStorage;
using test::Gate;
using test::ReplyRecorder;
using test::Tally;

// Fixed before anything in this program reaches the pool.
[[maybe_unused]] const bool one_worker = [] {
  // The bool exists only so that this lambda runs at namespace scope, before main; its value is
  // never read.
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
    // The shared state is held through shared_ptr copies, so a task still running after a failed
    // assertion never reaches freed memory.
    spawn_task([=] {
      // With running counted up and down around the 200 µs sleep, a second task running at the
      // same time would push highest() to 2.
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
  // One task throws a std::exception and one throws an int; if either stopped the only worker, the
  // third task would never run and wait_for would fail.
  spawn_task([] { throw std::runtime_error("task fault"); });
  spawn_task([] { throw 42; });
  spawn_task([done] { done->up(); });
  EXPECT_TRUE(done->wait_for(1));
}

TEST(OneWorkerPool, TheSizeCannotChangeOnceThePoolExists) {
  auto warm = std::make_shared<Tally>();
  // This first task makes the pool exist before the resize is tried.
  spawn_task([warm] { warm->up(); });
  ASSERT_TRUE(warm->wait_for(1));

  // Had this taken effect, both gated tasks would be running before the gate opens; after 300 ms,
  // highest() must still be 1.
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

using OneWorkerDispatch = test::DispatchTest;

TEST_F(OneWorkerDispatch, ProbesMadeDuringABuildAreAnsweredAfterTheBuildInOrder) {
  // The fake pyinstaller sleeps for 1000 ms, so both probes are dispatched while the build still
  // holds the worker.
  tools.set_sleep_ms("pyinstaller", 1000);
  ReplyRecorder recorder;
  boost::json::object arguments;
  arguments["cfg"] = test::page_cfg_object("main.py");
  dispatch_command({"build", std::move(arguments), recorder.route(0)});
  dispatch_command({"get_pyinstaller_version", {}, recorder.route(1)});
  // The quickest of the three, yet it waits its turn too.
  dispatch_command({"get_python_version", {}, recorder.route(2)});
  ASSERT_TRUE(recorder.wait_for(3));
  const auto replies = recorder.replies();
  ASSERT_EQ(replies.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(replies[i].call, i);
  EXPECT_TRUE(replies[0].success) << replies[0].text;
  // The fake prints "6.5.0\n"; the reply carries it without the line feed.
  EXPECT_EQ(replies[1].text, "6.5.0");
  EXPECT_EQ(replies[2].text, "3.11.2");
}

// Holds the one worker until the returned gate opens.
std::shared_ptr<Gate> occupy_the_worker() {
  auto gate = std::make_shared<Gate>();
  auto started = std::make_shared<Tally>();
  spawn_task([gate, started] {
    started->up();
    gate->wait();
  });
  // Waiting until the task has started makes sure the worker is busy, so the next call is queued
  // instead of run.
  EXPECT_TRUE(started->wait_for(1));
  return gate;
}

// The bytes of a call's arguments still held once dispatch_command has returned, while its
// task waits for the worker.
std::size_t held_while_queued(const std::string& name) {
  CountedStorage storage;
  boost::json::object arguments(storage.storage);
  // The 4096-byte text is allocated from the counted storage, so live_bytes stays above zero for
  // as long as anyone still holds the arguments.
  arguments["padding"] = std::string(4096, 'x');
  const auto gate = occupy_the_worker();
  ReplyRecorder recorder;
  dispatch_command({name, std::move(arguments), recorder.route()});
  // Measured while the task is still queued behind the gate, after the arguments were moved into
  // the call.
  const std::size_t held = storage.live_bytes();
  gate->open();
  EXPECT_TRUE(recorder.wait_for(1));
  EXPECT_EQ(storage.live_bytes(), 0u);
  return held;
}

TEST_F(OneWorkerDispatch, ProbeTasksKeepOnlyTheRouteAndBuildKeepsTheWholeCall) {
  // The probe tasks keep only their route, so nothing is held; build keeps the whole call,
  // arguments included, so bytes stay held.
  EXPECT_EQ(held_while_queued("get_python_version"), 0u);
  EXPECT_EQ(held_while_queued("get_pyinstaller_version"), 0u);
  EXPECT_GT(held_while_queued("build"), 0u);
}

}  // namespace
}  // namespace kilnbox
