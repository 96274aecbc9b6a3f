// Whole-file reads over one descriptor, bounded by a cap checked before and
// during the read (the file may grow meanwhile).
#include "platform/files/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/unique_fd.h"

namespace rurizuvod {
namespace {

int Fail(int error, std::string* bytes) {
  bytes->clear();
  return error;
}

}  // namespace

int ReadWholeFile(const char* path, std::size_t maxBytes, std::string* bytes) {
  bytes->clear();
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (info.st_size > 0 && static_cast<std::size_t>(info.st_size) > maxBytes) return EFBIG;
  if (info.st_size > 0) bytes->reserve(static_cast<std::size_t>(info.st_size));
  return ReadWholeDescriptor(fd.get(), maxBytes, bytes);
}

int ReadWholeDescriptor(int fd, std::size_t maxBytes, std::string* bytes) {
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno, bytes);
    }
    if (n == 0) return 0;
    if (static_cast<std::size_t>(n) > maxBytes - bytes->size()) return Fail(EFBIG, bytes);
    bytes->append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace rurizuvod
