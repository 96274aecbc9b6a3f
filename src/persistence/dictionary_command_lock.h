// The lock a command holds on its dictionary from load to save, so that two
// commands changing one dictionary run one after the other and neither loses
// the other's change.
#pragma once

#include "platform/files/file_lock.h"

namespace rurizuvod {

// Takes an exclusive lock on "<dictionary>.lock" beside a local dictionary
// file for the object's life. When another command holds it, prints
// "Waiting for another command to finish with dictionary <path>" and waits.
// Addresses and over-long paths take no lock, and neither does a folder where
// the lock file cannot be made (the command goes on without one: its save
// would fail there as well), nor a store form (its own transactions keep
// writers apart).
class DictionaryCommandLock {
 public:
  explicit DictionaryCommandLock(const char* dictionaryPath);

 private:
  FileLock lock_;
};

}  // namespace rurizuvod
