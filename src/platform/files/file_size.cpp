// The size of a file, open or at a path, through the file environment.
#include "platform/files/file_size.h"

#include <sys/stat.h>

#include "platform/files/env.h"

namespace rurizuvod {

long long FileSize(int fd) {
  struct stat info;
  if (CurrentEnv().FileStatus(fd, &info) != 0) return -1;
  return static_cast<long long>(info.st_size);
}

int FileSizeAt(const char* path, unsigned long long* bytes) {
  struct stat info;
  if (const int error = CurrentEnv().Stat(path, &info); error != 0) return error;
  *bytes = static_cast<unsigned long long>(info.st_size);
  return 0;
}

}  // namespace rurizuvod
