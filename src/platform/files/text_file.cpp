// Text-mode and byte-mode file access over descriptors opened and read
// through the file environment.
#include "platform/files/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files/env.h"

namespace rurizuvod {

LineReader::~LineReader() { Close(); }

UniqueFd OpenRegularFile(const char* path, std::size_t* size) {
  if (path == nullptr) {
    errno = ENOENT;
    return UniqueFd();
  }
  Env& env = CurrentEnv();
  // O_NONBLOCK: opening a FIFO must not wait for a writer. It changes
  // nothing for the regular files that are kept.
  int opened = -1;
  if (int error = env.OpenForReading(path, O_NONBLOCK, &opened)) {
    errno = error;
    return UniqueFd();
  }
  UniqueFd fd(opened);
  struct stat info;
  if (int error = env.FileStatus(fd.get(), &info)) {
    fd.reset();
    errno = error;
    return fd;
  }
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return UniqueFd();
  }
  if (size != nullptr) *size = static_cast<std::size_t>(info.st_size);
  return fd;
}

long ReadSome(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  if (int error = CurrentEnv().Read(fd, buffer, size, &got)) {
    errno = error;
    return -1;
  }
  return static_cast<long>(got);
}

bool LineReader::Open(const char* path, FileMode mode) {
  Close();
  at_end_ = false;
  source_done_ = false;
  error_ = 0;
  begin_ = end_ = 0;
  mode_ = mode;
  size_at_open_ = 0;
  bytes_read_ = 0;
  fd_ = OpenRegularFile(path, &size_at_open_);
  return fd_.valid();
}

void LineReader::Close() { fd_.reset(); }

bool LineReader::Fill() {
  if (source_done_ || !fd_.valid()) return false;
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < sizeof buffer_) {
    const std::size_t room = sizeof buffer_ - end_;
    long n = ReadSome(fd_.get(), buffer_ + end_, room);
    if (n <= 0) {
      if (n < 0) error_ = errno;
      source_done_ = true;
      break;
    }
    end_ += static_cast<std::size_t>(n);
    bytes_read_ += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < room && bytes_read_ == size_at_open_) source_done_ = true;
    break;
  }
  return end_ > begin_;
}

bool LineReader::ReadLine(char* out, std::size_t size, std::size_t* length) {
  if (size == 0 || !fd_.valid()) return false;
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

std::string SystemErrorText(int code) {
  char buffer[256];
  // GNU strerror_r returns the text, possibly not in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace rurizuvod
