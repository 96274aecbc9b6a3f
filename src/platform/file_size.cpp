// The size of a file through fstat(2) and stat(2).
#include "platform/file_size.h"

#include <sys/stat.h>

#include <cerrno>

namespace rurizuvod {

long long FileSize(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return -1;
  return static_cast<long long>(info.st_size);
}

int FileSizeAt(const char* path, unsigned long long* bytes) {
  struct stat info;
  if (::stat(path, &info) != 0) return errno;
  *bytes = static_cast<unsigned long long>(info.st_size);
  return 0;
}

}  // namespace rurizuvod
