// The operating system's side of the engine's mutexes.
//
// A SystemMutex is a recursive, robust POSIX mutex. A private one lives in
// this process's memory; a named one lives in POSIX shared memory under its
// name, so every process that opens the same name shares one mutex. A wait
// gives one of the wait results below; when the owner of a mutex died while
// holding it, the next waiter gets the mutex, made consistent again, with the
// result kWaitAbandoned.
#pragma once

#include <cstdint>
#include <memory>

namespace rurizuvod {

inline constexpr int32_t kWaitFailed = 0;
inline constexpr int32_t kWaitAcquired = 1;
inline constexpr int32_t kWaitTimedOut = 2;
inline constexpr int32_t kWaitAbandoned = 3;

// A wait time that never runs out.
inline constexpr int32_t kWaitForever = -1;

class SystemMutex {
  struct Storage;
  struct ConstructionKey {
    explicit ConstructionKey() = default;
  };

 public:
  // Only the two factories below make mutexes.
  SystemMutex(ConstructionKey, std::unique_ptr<Storage> storage);
  ~SystemMutex();
  SystemMutex(const SystemMutex&) = delete;
  SystemMutex& operator=(const SystemMutex&) = delete;

  // A new mutex that no thread owns, private to this process. Null on failure.
  static std::unique_ptr<SystemMutex> CreatePrivate();

  // Opens the named mutex, creating it (unowned) when no process has it yet.
  // Null on failure: an empty or over-long name, no shared memory, or a
  // shared-memory object of that name that is not one of these mutexes.
  // A new name is readable and writable by this user only.
  static std::unique_ptr<SystemMutex> OpenOrCreateNamed(const char* name);

  // Waits for the mutex: kWaitForever, or any other value taken as an
  // unsigned count of milliseconds (0 only tries). Gives kWaitAcquired,
  // kWaitTimedOut, kWaitAbandoned (the caller then owns it) or kWaitFailed.
  // The owner may take the mutex again; each take needs its own release.
  int32_t Wait(int32_t milliseconds);

  // Gives up one take of the mutex; false when the caller does not own it.
  bool Release();

 private:
  std::unique_ptr<Storage> storage_;
};

// Removes a name from shared memory. Processes that have the mutex open keep
// it; the next OpenOrCreateNamed of the name makes a new one.
bool RemoveSystemMutexName(const char* name);

}  // namespace rurizuvod
