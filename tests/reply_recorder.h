#pragma once
// A recording stand-in for the shell's reply route: every reply of every call it handed a route
// to, with the outcome and the text, and a way to wait for a number of them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dispatcher.h"

namespace kilnbox::testing {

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

  std::size_t count() const {
    std::lock_guard lock(state_->mutex);
    return state_->replies.size();
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::vector<RecordedReply> replies;
    std::function<void(const RecordedReply&)> hook;
  };

  class Route : public ReplyRoute {
   public:
    Route(std::shared_ptr<State> state, std::size_t call) : state_(std::move(state)), call_(call) {}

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

}  // namespace kilnbox::testing
