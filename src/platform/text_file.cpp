// Text-mode and byte-mode file access over POSIX descriptors.
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rurizuvod {

LineReader::~LineReader() { Close(); }

bool LineReader::Open(const char* path, FileMode mode) {
  Close();
  at_end_ = false;
  source_done_ = false;
  error_ = 0;
  begin_ = end_ = 0;
  mode_ = mode;
  if (path == nullptr) {
    errno = ENOENT;
    return false;
  }
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  fd_ = fd;
  return true;
}

void LineReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LineReader::Fill() {
  if (source_done_ || fd_ < 0) return false;
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < sizeof buffer_) {
    ssize_t n = ::read(fd_, buffer_ + end_, sizeof buffer_ - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error_ = errno;
      source_done_ = true;
      break;
    }
    end_ += static_cast<std::size_t>(n);
    break;
  }
  return end_ > begin_;
}

bool LineReader::ReadLine(char* out, std::size_t size, std::size_t* length) {
  if (size == 0 || fd_ < 0) return false;
  const std::size_t room = size - 1;
  std::size_t count = 0;
  bool lineDone = false;
  while (count < room && !lineDone) {
    if (begin_ == end_ && !Fill()) {
      at_end_ = true;
      break;
    }
    const char* data = buffer_ + begin_;
    const std::size_t available = end_ - begin_;
    // One byte past the room may be looked at: a CR LF pair there still
    // fits, as the single LF it becomes.
    const std::size_t window = available < room - count + 1 ? available : room - count + 1;
    const char* feed = static_cast<const char*>(std::memchr(data, '\n', window));
    std::size_t take;    // input bytes consumed
    std::size_t output;  // bytes stored
    if (feed != nullptr) {
      take = static_cast<std::size_t>(feed - data) + 1;
      output = take;
      if (mode_ == FileMode::kText && take >= 2 && feed[-1] == '\r') {
        output = take - 1;  // the CR of a CR LF pair is dropped
      } else if (output > room - count) {
        // The line feed is the byte past the room: it starts the next read.
        take = output = room - count;
        feed = nullptr;
      }
      if (feed != nullptr) lineDone = true;
    } else {
      take = output = window < room - count ? window : room - count;
      // A CR that ends the data read so far may pair with an LF still to
      // come; read on before deciding, unless the file has nothing more.
      if (mode_ == FileMode::kText && take == available && data[take - 1] == '\r' && !source_done_) {
        if (take == 1) {
          if (!Fill() || end_ - begin_ == 1) {
            // Nothing more to pair with: a lone CR.
            out[count++] = '\r';
            ++begin_;
          }
          continue;
        }
        --take;
        --output;
      }
    }
    if (output == take) {
      std::memcpy(out + count, data, output);
    } else {
      std::memcpy(out + count, data, output - 1);
      out[count + output - 1] = '\n';
    }
    count += output;
    begin_ += take;
  }
  if (count == 0 && size > 1) return false;
  out[count] = '\0';
  if (length != nullptr) *length = count;
  return true;
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

bool AtomicFileWriter::Open(const char* target_path, FileMode mode) {
  Abandon();
  mode_ = mode;
  error_ = 0;
  target_path_ = target_path;
  temporary_path_ = target_path_ + ".tmpXXXXXX";
  int fd = ::mkostemp(temporary_path_.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    temporary_path_.clear();
    return false;
  }
  // Keep the permissions an ordinary new file would get.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat old;
  mode_t perms = (::stat(target_path, &old) == 0) ? (old.st_mode & 07777) : (0666 & ~mask);
  ::fchmod(fd, perms);
  fd_ = fd;
  pending_.clear();
  pending_.reserve(256 * 1024);
  return true;
}

void AtomicFileWriter::Write(std::string_view text) {
  if (fd_ < 0) return;
  if (mode_ == FileMode::kBinary) {
    WriteRaw(text.data(), text.size());
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      WriteRaw(text.data() + start, i - start);
      WriteRaw("\r\n", 2);
      start = i + 1;
    }
  }
  WriteRaw(text.data() + start, text.size() - start);
}

void AtomicFileWriter::WriteRaw(const char* data, std::size_t size) {
  pending_.append(data, size);
  if (pending_.size() >= 256 * 1024) FlushBuffer();
}

void AtomicFileWriter::FlushBuffer() {
  const char* p = pending_.data();
  std::size_t left = pending_.size();
  while (left > 0 && error_ == 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      break;
    }
    if (n == 0) {
      error_ = ENOSPC;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  pending_.clear();
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  FlushBuffer();
  if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && ::rename(temporary_path_.c_str(), target_path_.c_str()) != 0) error_ = errno;
  if (error_ != 0) {
    ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
    return false;
  }
  temporary_path_.clear();
  return true;
}

void AtomicFileWriter::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
  temporary_path_.clear();
  pending_.clear();
}

std::string SystemErrorText(int code) {
  char buffer[256];
  // GNU strerror_r returns the text, possibly not in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace rurizuvod
