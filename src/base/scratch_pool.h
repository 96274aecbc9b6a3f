// Large working records handed from one message to the next, whichever
// thread scores it. A host that starts a thread per connection (libmilter
// does) would otherwise make and clear each record anew for nearly every
// message: fresh pages to fault in, and pages to unmap when the thread ends.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rurizuvod {

template <typename T>
class ScratchPool {
 public:
  // One record, the caller's alone until the lease ends; it comes back as
  // the last message left it.
  class Lease {
   public:
    Lease(ScratchPool* pool, std::unique_ptr<T> record) : pool_(pool), record_(std::move(record)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_->GiveBack(std::move(record_)); }

    T& operator*() const { return *record_; }
    T* operator->() const { return record_.get(); }

   private:
    ScratchPool* pool_;
    std::unique_ptr<T> record_;
  };

  // Idle records beyond this many are freed: after a burst of parallel
  // messages the pool does not keep the burst's memory for ever.
  static constexpr std::size_t kMostIdle = 32;

  ScratchPool() { idle_.reserve(kMostIdle); }  // giving back never allocates

  Lease Take() {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<T> record = std::move(idle_.back());
        idle_.pop_back();
        return Lease(this, std::move(record));
      }
    }
    return Lease(this, std::make_unique<T>());
  }

 private:
  void GiveBack(std::unique_ptr<T> record) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (idle_.size() < kMostIdle) idle_.push_back(std::move(record));
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<T>> idle_;
};

// The one pool of T records in the process. Like the dictionary, it is
// gone at exit: a host stops scoring before it unloads the engine.
template <typename T>
ScratchPool<T>& SharedScratchPool() {
  static ScratchPool<T> pool;
  return pool;
}

}  // namespace rurizuvod
