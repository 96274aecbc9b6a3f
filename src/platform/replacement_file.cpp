// Writing a file's replacement beside it and renaming it over the file.
#include "platform/replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace rurizuvod {

// A null copy path gives ENOENT without starting a replacement. Otherwise the result is whatever
// Begin returns.
int ReplacementFile::Create(const char* copyPath, const char* originalPath) {
  if (copyPath == nullptr) return ENOENT;
  return replacement_.Begin(originalPath, copyPath);
}

void ReplacementFile::Write(std::string_view bytes) { replacement_.Write(bytes); }

int ReplacementFile::Finish() { return replacement_.Finish(); }

int ReplacementFile::ReplaceOriginal() { return replacement_.Commit(); }

void ReplacementFile::Abandon() { replacement_.Abandon(); }

bool MayWriteFile(const char* path) { return ::access(path, W_OK) == 0; }

int CreateNewFile(const char* path, std::string_view bytes) {
  // O_EXCL fails with EEXIST when the path exists, and O_NOFOLLOW refuses a symbolic link as the
  // final component. The mode is narrowed by the umask.
  UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) return errno;
  int error = 0;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && error == 0) {
    ssize_t n = ::write(fd.get(), data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes counts as ENOSPC, so the loop cannot spin without progress.
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // A close error is reported only when every write succeeded. On any error the partly written
  // file is unlinked.
  if (int closeError = fd.Close(); closeError != 0 && error == 0) error = closeError;
  if (error != 0) ::unlink(path);
  return error;
}

}  // namespace rurizuvod
