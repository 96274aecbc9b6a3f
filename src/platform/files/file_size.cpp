// The size of an open file through fstat(2).
#include "platform/files/file_size.h"

#include <sys/stat.h>

namespace rurizuvod {

long long FileSize(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return -1;
  return static_cast<long long>(info.st_size);
}

}  // namespace rurizuvod
