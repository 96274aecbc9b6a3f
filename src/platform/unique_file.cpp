// Exclusive creation of a file under a fresh random name.
#include "platform/unique_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace rurizuvod {

int CreateUniqueFile(const std::string& prefix, std::string* path) {
  std::string name = prefix + "XXXXXX";
  // mkostemp opens with O_CREAT | O_EXCL and retries on a name in use.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  *path = std::move(name);
  return 0;
}

}  // namespace rurizuvod
