// Mutex: one system mutex held through its handle for the object's life.
//
// Constructed with a name, it opens the system mutex of that name that some
// process already made, or else creates it unowned under that name; without
// a name (null or empty) the mutex is private to this process. When neither
// works the Mutex has no handle (null), and every wait on it fails at once.
#pragma once

#include <memory>

#include "platform/process/system_mutex.h"

namespace rurizuvod {

class Mutex {
 public:
  explicit Mutex(const char* name = nullptr);
  virtual ~Mutex();  // closes the handle
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // The handle that MutexLock waits on; null when creation failed.
  void* handle() const { return system_.get(); }

 private:
  std::unique_ptr<SystemMutex> system_;
};

}  // namespace rurizuvod
