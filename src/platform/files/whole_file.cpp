// Whole-file reads over one descriptor through the file environment: into
// memory, bounded by a cap checked before and during the read (the file may
// grow meanwhile), or one buffer at a time.
#include "platform/files/whole_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/files/env.h"
#include "platform/files/unique_fd.h"

namespace rurizuvod {
namespace {

constexpr std::size_t kPieceSize = 64 * 1024;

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
  const int error = ReadDescriptorInPieces(fd, [&](std::string_view piece) {
    if (piece.size() > maxBytes - bytes->size()) return EFBIG;
    bytes->append(piece);
    return 0;
  });
  if (error != 0) bytes->clear();
  return error;
}

int ReadDescriptorInPieces(int fd, const PieceTaker& take) {
  Env& env = CurrentEnv();
  std::vector<char> piece(kPieceSize);
  for (;;) {
    std::size_t n = 0;
    if (int error = env.Read(fd, piece.data(), piece.size(), &n)) return error;
    if (n == 0) return 0;
    if (int error = take(std::string_view(piece.data(), n))) return error;
  }
}

}  // namespace rurizuvod
