#pragma once
// A JSON memory resource that counts the bytes it has handed out and not yet got back, so a
// test can tell whether a command's arguments are still held.

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include <boost/json/memory_resource.hpp>
#include <boost/json/storage_ptr.hpp>

namespace kilnbox::testing {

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

}  // namespace kilnbox::testing
