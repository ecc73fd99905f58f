#pragma once
// Small thread meeting points for the pool tests: a gate tasks wait at until the test opens
// it, and a tally the test can wait on.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace kilnbox::test {

// A one-way gate: waiting returns once the gate is open.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

  // True when the gate opened within `timeout` (a stuck test still ends).
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, timeout, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A count that goes up and down, with its highest value kept.
class Tally {
 public:
  void up() {
    {
      std::lock_guard lock(mutex_);
      ++value_;
      if (value_ > highest_) highest_ = value_;
    }
    changed_.notify_all();
  }

  void down() {
    {
      std::lock_guard lock(mutex_);
      --value_;
    }
    changed_.notify_all();
  }

  // True when the count reached at least `target` within `timeout`.
  bool wait_for(std::size_t target, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return value_ >= target; });
  }

  std::size_t value() {
    std::lock_guard lock(mutex_);
    return value_;
  }

  std::size_t highest() {
    std::lock_guard lock(mutex_);
    return highest_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t value_ = 0;
  std::size_t highest_ = 0;
};

}  // namespace kilnbox::test
