// FileMutex: a private mutex for one file, shared through UnknownPtr.
//
// The reference count starts at 0 and changes only atomically; the holder
// that drops it to 0 runs FinalRelease and deletes the object, whose
// destructor closes the mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/process/mutex.h"

namespace rurizuvod {

class FileMutex {
 public:
  FileMutex() = default;
  virtual ~FileMutex();
  FileMutex(const FileMutex&) = delete;
  FileMutex& operator=(const FileMutex&) = delete;

  // Each gives the count after the change.
  int32_t AddReference();
  int32_t ReleaseReference();

  // Runs once, after the last reference went and before deletion, while
  // the object is still whole. Nothing needs doing here by default.
  virtual void FinalRelease();

  int32_t referenceCount() const { return referenceCount_.load(std::memory_order_acquire); }
  const Mutex& mutex() const { return mutex_; }

 private:
  std::atomic<int32_t> referenceCount_{0};
  Mutex mutex_;
};

}  // namespace rurizuvod
