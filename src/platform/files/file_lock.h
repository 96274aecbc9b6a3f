// An exclusive advisory lock (flock) on a lock file, held while the object
// lives.
//
// Contract: the lock file is created 0600 (less under the umask) and never
// through a symbolic link; it is left in place when the lock is released,
// since removing it would let two processes lock two different files.
#pragma once

namespace rurizuvod {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();  // releases the lock and closes the file
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens (creating when missing) the lock file. False with error() set when
  // it cannot be opened.
  bool Open(const char* path);
  // Takes the lock if no other holder has it; false when it is taken (or on
  // failure, with error() set).
  bool TryLock();
  // Waits as long as it takes for the lock; false only on failure.
  bool Lock();

  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace rurizuvod
