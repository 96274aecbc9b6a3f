// MutexLock: waits and releases on the system mutex behind a handle.
#include "platform/process/mutex_lock.h"

namespace rurizuvod {

MutexLock::MutexLock(void* handle, int32_t waitTime, bool lockNow) : IMutexLock<void*>(handle, waitTime) {
  if (lockNow) Acquire();
}

MutexLock::MutexLock(const Mutex& mutex, int32_t waitTime, bool lockNow)
    : MutexLock(mutex.handle(), waitTime, lockNow) {}

MutexLock::~MutexLock() { Release(); }

int32_t MutexLock::Lock() {
  if (handle() == nullptr) return kWaitFailed;
  return static_cast<SystemMutex*>(handle())->Wait(waitTime());
}

bool MutexLock::Unlock() {
  if (handle() == nullptr) return false;
  return static_cast<SystemMutex*>(handle())->Release();
}

}  // namespace rurizuvod
