// Scoped locks over a mutex handle.
//
// IMutexLock<Handle> keeps the handle, the wait time in milliseconds (-1
// waits without limit) and the lock's state:
//   -1 not tried yet, 1 acquired, 2 the wait timed out, 3 the mutex was
//   abandoned by its last owner (and handed to this lock), 0 the wait
//   failed, -2 released.
// The lock counts as held only in state 1. A lock in state 3 owns the mutex
// all the same, so it releases it like a held one and never takes it twice;
// otherwise a dead owner would leave the mutex taken for good.
//
// MutexLock waits on the handle of a Mutex, or on a raw handle: a
// SystemMutex* given as void* (what Mutex::handle() gives), or null, on
// which every wait fails at once and nothing is released. It releases at its
// end whatever it owns.
#pragma once

#include <cstdint>

#include "platform/process/mutex.h"

namespace rurizuvod {

inline constexpr int32_t kLockNotTried = -1;
inline constexpr int32_t kLockFailed = 0;
inline constexpr int32_t kLockAcquired = 1;
inline constexpr int32_t kLockTimedOut = 2;
inline constexpr int32_t kLockAbandoned = 3;
inline constexpr int32_t kLockReleased = -2;

template <typename Handle>
class IMutexLock {
 public:
  virtual ~IMutexLock() = default;
  IMutexLock(const IMutexLock&) = delete;
  IMutexLock& operator=(const IMutexLock&) = delete;

  // Waits for the handle; gives 1 acquired, 2 timed out, 3 abandoned or
  // 0 failed.
  virtual int32_t Lock() = 0;
  // Releases the handle; whether that worked.
  virtual bool Unlock() = 0;

  // Unless the lock already owns the mutex, waits and takes the result as
  // its state. Answers whether the lock is held (state 1).
  bool Acquire() {
    if (!OwnsMutex()) state_ = Lock();
    return state_ == kLockAcquired;
  }

  // Releases an owned mutex (state 1 or 3); state -2 when that worked.
  // Answers whether the lock is no longer held.
  bool Release() {
    if (OwnsMutex() && Unlock()) state_ = kLockReleased;
    return state_ != kLockAcquired;
  }

  bool IsHeld() const { return state_ == kLockAcquired; }
  int32_t state() const { return state_; }
  Handle handle() const { return handle_; }
  int32_t waitTime() const { return waitTime_; }

 protected:
  IMutexLock(Handle handle, int32_t waitTime) : handle_(handle), waitTime_(waitTime) {}

 private:
  bool OwnsMutex() const { return state_ == kLockAcquired || state_ == kLockAbandoned; }

  Handle handle_;
  int32_t waitTime_;
  int32_t state_ = kLockNotTried;
};

class MutexLock : public IMutexLock<void*> {
 public:
  // Both start in state -1 and acquire at once when lockNow is true.
  MutexLock(void* handle, int32_t waitTime, bool lockNow);
  MutexLock(const Mutex& mutex, int32_t waitTime, bool lockNow);
  ~MutexLock() override;  // releases

  int32_t Lock() override;
  bool Unlock() override;
};

}  // namespace rurizuvod
