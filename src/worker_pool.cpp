#include "worker_pool.h"

// Built on the standard library rather than GLib's GThreadPool: the core also builds for
// Windows with mingw, where there is no GLib to link.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace kilnbox {
namespace {

// 0 until set_worker_count: one worker per logical processor.
std::atomic<unsigned> requested_workers{0};

unsigned worker_count() {
  const unsigned requested = requested_workers.load();
  if (requested != 0) return requested;
  const unsigned processors = std::thread::hardware_concurrency();
  return processors != 0 ? processors : 1;
}

// A first-in, first-out queue of tasks and the detached threads that take from it.
class WorkerPool {
 public:
  // Starts the workers. Fails only when not even one thread could be started; the workers
  // that did start keep the pool, which is never destroyed, alive for the process.
  static WorkerPool* create(unsigned count) {
    auto* pool = new WorkerPool;
    for (unsigned i = 0; i < count; ++i) {
      try {
        std::thread(&WorkerPool::work, pool).detach();
      } catch (...) {
        if (i == 0) {
          delete pool;
          throw;
        }
        break;
      }
    }
    return pool;
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  WorkerPool() = default;

  [[noreturn]] void work() {
    for (;;) {
      std::function<void()> task = take();
      // The task boundary: a task that throws ends alone and its worker carries on.
      try {
        task();
      } catch (...) {
      }
    }
  }

  std::function<void()> take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !queue_.empty(); });
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    return task;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

// Made on first use and leaked on purpose: the process may end while tasks still run.
WorkerPool& pool() {
  static WorkerPool* const instance = WorkerPool::create(worker_count());
  return *instance;
}

}  // namespace

void spawn_task(std::function<void()> task) { pool().push(std::move(task)); }

void set_worker_count(unsigned count) { requested_workers.store(count != 0 ? count : 1); }

}  // namespace kilnbox
