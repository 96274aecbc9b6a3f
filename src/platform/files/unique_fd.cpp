// Closing an owned descriptor with its error reported.
#include "platform/files/unique_fd.h"

#include <cerrno>

namespace rurizuvod {

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  // The descriptor is gone after close whatever it returns; never retry.
  int result = ::close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

}  // namespace rurizuvod
