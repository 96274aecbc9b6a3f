// The size of an open file, through the file environment.
#include "platform/files/file_size.h"

#include <sys/stat.h>

#include "platform/files/env.h"

namespace rurizuvod {

long long FileSize(int fd) {
  struct stat info;
  if (CurrentEnv().FileStatus(fd, &info) != 0) return -1;
  return static_cast<long long>(info.st_size);
}

}  // namespace rurizuvod
