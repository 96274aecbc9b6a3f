// Writing a file's replacement beside it and renaming it over the file.
#include "platform/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace rurizuvod {
namespace {

constexpr std::size_t kFlushSize = 64 * 1024;

// Writes all bytes; 0 or errno.
int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

ReplacementFile::~ReplacementFile() { Abandon(); }

int ReplacementFile::Create(const char* copyPath, const char* originalPath) {
  Abandon();
  error_ = 0;
  finished_ = false;
  struct stat info;
  if (::lstat(copyPath, &info) == 0 && S_ISREG(info.st_mode)) ::unlink(copyPath);
  int fd = ::open(copyPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  fd_ = fd;
  copyPath_ = copyPath;
  originalPath_ = originalPath;
  pending_.clear();
  return 0;
}

void ReplacementFile::Write(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return;
  pending_.append(bytes);
  if (pending_.size() >= kFlushSize) Flush();
}

void ReplacementFile::Flush() {
  if (error_ == 0 && !pending_.empty()) error_ = WriteAll(fd_, pending_.data(), pending_.size());
  pending_.clear();
}

int ReplacementFile::Finish() {
  if (fd_ < 0) return error_ != 0 ? error_ : EBADF;
  Flush();
  // The copy takes the original's permission bits (an ordinary new file's
  // when the original is gone).
  struct stat original;
  mode_t perms;
  if (::stat(originalPath_.c_str(), &original) == 0) {
    perms = original.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    perms = 0666 & ~mask;
  }
  if (error_ == 0 && ::fchmod(fd_, perms) != 0) error_ = errno;
  if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ != 0) {
    int error = error_;
    Abandon();
    return error;
  }
  finished_ = true;
  return 0;
}

int ReplacementFile::ReplaceOriginal() {
  if (!finished_) return EBADF;
  if (::rename(copyPath_.c_str(), originalPath_.c_str()) != 0) {
    int error = errno;
    Abandon();
    return error;
  }
  copyPath_.clear();
  finished_ = false;
  return 0;
}

void ReplacementFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!copyPath_.empty()) ::unlink(copyPath_.c_str());
  copyPath_.clear();
  finished_ = false;
  pending_.clear();
}

bool MayWriteFile(const char* path) { return ::access(path, W_OK) == 0; }

int CreateNewFile(const char* path, std::string_view bytes) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = WriteAll(fd, bytes.data(), bytes.size());
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(path);
  return error;
}

}  // namespace rurizuvod
