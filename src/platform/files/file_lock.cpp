// flock over a lock file opened without following links, through the file
// environment.
#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/env.h"

namespace rurizuvod {

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

bool FileLock::Open(const char* path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  error_ = CurrentEnv().OpenLockFile(path, O_NOFOLLOW, &fd_);
  return fd_ >= 0;
}

bool FileLock::TryLock() {
  if (fd_ < 0) return false;
  const int error = CurrentEnv().Lock(fd_, false);
  if (error != 0 && error != EWOULDBLOCK) error_ = error;
  return error == 0;
}

bool FileLock::Lock() {
  if (fd_ < 0) return false;
  const int error = CurrentEnv().Lock(fd_, true);
  if (error != 0) error_ = error;
  return error == 0;
}

}  // namespace rurizuvod
