#pragma once
// What the dispatcher's tests share: a recording stand-in for the shell's reply route, a JSON
// memory resource that tells whether a call's arguments are still held, calls made and waited
// for, and the fixture of fake tools they run against.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/memory_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/storage_ptr.hpp>

#include "dispatcher.h"
#include "fakes.h"

namespace kilnbox::test {

// One reply as the page would see it.
struct RecordedReply {
  std::size_t call = 0;  // the number given to the route
  bool success = false;
  std::string text;
};

// Collects the replies of the routes it makes. Routes share its state, so a task that answers
// after a failed test has returned still finds somewhere to write.
class ReplyRecorder {
 public:
  ReplyRecorder() : state_(std::make_shared<State>()) {}

  // Called on the replying thread, before the reply is recorded.
  void on_reply(std::function<void(const RecordedReply&)> hook) {
    std::lock_guard lock(state_->mutex);
    state_->hook = std::move(hook);
  }

  std::shared_ptr<ReplyRoute> route(std::size_t call = 0) {
    return std::make_shared<Route>(state_, call);
  }

  // True when at least `count` routes have been released within `timeout`: their tasks have
  // ended, so no further reply can come from them.
  bool wait_for_released(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    std::unique_lock lock(state_->mutex);
    return state_->arrived.wait_for(lock, timeout, [&] { return state_->released >= count; });
  }

  // True when at least `count` replies have arrived within `timeout`.
  bool wait_for(std::size_t count,
                std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    std::unique_lock lock(state_->mutex);
    return state_->arrived.wait_for(lock, timeout, [&] { return state_->replies.size() >= count; });
  }

  std::vector<RecordedReply> replies() const {
    std::lock_guard lock(state_->mutex);
    return state_->replies;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::vector<RecordedReply> replies;
    std::size_t released = 0;
    std::function<void(const RecordedReply&)> hook;
  };

  class Route : public ReplyRoute {
   public:
    Route(std::shared_ptr<State> state, std::size_t call) : state_(std::move(state)), call_(call) {}
    ~Route() override {
      {
        std::lock_guard lock(state_->mutex);
        ++state_->released;
      }
      state_->arrived.notify_all();
    }

    void reply(CommandReply reply) override {
      RecordedReply recorded{call_, reply.success, std::move(reply.text)};
      std::function<void(const RecordedReply&)> hook;
      {
        std::lock_guard lock(state_->mutex);
        hook = state_->hook;
      }
      if (hook) hook(recorded);
      {
        std::lock_guard lock(state_->mutex);
        state_->replies.push_back(std::move(recorded));
      }
      state_->arrived.notify_all();
    }

   private:
    std::shared_ptr<State> state_;
    std::size_t call_;
  };

  std::shared_ptr<State> state_;
};

// A JSON memory resource that counts the bytes it has handed out and not yet got back, so a
// test can tell whether a command's arguments are still held.
using ByteCount = std::atomic<std::size_t>;

// The global allocator, counting live bytes into a count it shares with its owner.
class CountingResource : public boost::json::memory_resource {
 public:
  explicit CountingResource(std::shared_ptr<ByteCount> live) : live_(std::move(live)) {}

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    void* block = ::operator new(bytes, std::align_val_t(alignment));
    *live_ += bytes;
    return block;
  }

  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
    *live_ -= bytes;
    ::operator delete(block, bytes, std::align_val_t(alignment));
  }

  bool do_is_equal(const boost::json::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::shared_ptr<ByteCount> live_;
};

// A counted storage for JSON values and the count of its live bytes.
struct CountedStorage {
  std::shared_ptr<ByteCount> live = std::make_shared<ByteCount>(0);
  boost::json::storage_ptr storage = boost::json::make_shared_resource<CountingResource>(live);
  std::size_t live_bytes() const { return live->load(); }
};

// Dispatches one call and waits for its reply.
inline RecordedReply call(std::string name, boost::json::object arguments = {}) {
  ReplyRecorder recorder;
  dispatch_command({std::move(name), std::move(arguments), recorder.route()});
  EXPECT_TRUE(recorder.wait_for(1));
  auto replies = recorder.replies();
  return replies.empty() ? RecordedReply{} : replies.front();
}

// Dispatches one call that the dispatcher answers before it returns, and gives that reply.
inline RecordedReply call_answered_at_once(std::string name, boost::json::object arguments = {}) {
  ReplyRecorder recorder;
  dispatch_command({std::move(name), std::move(arguments), recorder.route()});
  auto replies = recorder.replies();
  EXPECT_EQ(replies.size(), 1u);
  return replies.empty() ? RecordedReply{} : replies.front();
}

inline void expect_reply(const RecordedReply& reply, bool success, std::string_view text) {
  EXPECT_EQ(reply.success, success);
  EXPECT_EQ(reply.text, text);
}

// Every dispatch test runs with fake python and pyinstaller alone on PATH: python 3.11.2 and
// PyInstaller 6.5.0, whose packaging runs succeed with a short log.
class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    tools.set_stdout("python", "Python 3.11.2\n");
    tools.set_stdout("pyinstaller", "6.5.0\n");
    tools.set_stderr("pyinstaller", "log of the run\n");
  }

  FakeTools tools;
};

}  // namespace kilnbox::test
