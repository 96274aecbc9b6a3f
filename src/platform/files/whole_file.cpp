// Whole-file reads over one descriptor, bounded by a cap checked before and
// during the read (the file may grow meanwhile), through the file
// environment.
#include "platform/files/whole_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/files/env.h"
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
  Env& env = CurrentEnv();
  int opened = -1;
  if (int error = env.OpenForReading(path, 0, &opened)) return error;
  UniqueFd fd(opened);
  struct stat info;
  if (int error = env.FileStatus(fd.get(), &info)) return error;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (info.st_size > 0 && static_cast<std::size_t>(info.st_size) > maxBytes) return EFBIG;
  if (info.st_size > 0) bytes->reserve(static_cast<std::size_t>(info.st_size));
  return ReadWholeDescriptor(fd.get(), maxBytes, bytes);
}

int ReadWholeDescriptor(int fd, std::size_t maxBytes, std::string* bytes) {
  Env& env = CurrentEnv();
  char chunk[64 * 1024];
  for (;;) {
    std::size_t n = 0;
    if (int error = env.Read(fd, chunk, sizeof chunk, &n)) return Fail(error, bytes);
    if (n == 0) return 0;
    if (n > maxBytes - bytes->size()) return Fail(EFBIG, bytes);
    bytes->append(chunk, n);
  }
}

}  // namespace rurizuvod
