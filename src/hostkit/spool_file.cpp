// The private spool file of one message.
#include "hostkit/spool_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace rurizuvod::hostkit {

SpoolFile::~SpoolFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

int SpoolFile::Create(std::string_view folder, std::string_view stem, std::string_view suffix) {
  std::string name(folder);
  name.append("/").append(stem).append("XXXXXX").append(suffix);
  // mkostemps makes the name unique and the file exclusive and 0600, so
  // nobody else can have it open or have put a link in its place.
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return errno;
  file_ = Descriptor(fd);
  path_ = std::move(name);
  return 0;
}

char* SpoolFile::Buffer() {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  return buffer_.get();
}

int SpoolFile::Flush() {
  if (writeError_ == 0 && buffered_ > 0)
    writeError_ = WriteAll(file_.get(), std::string_view(buffer_.get(), buffered_));
  buffered_ = 0;
  return writeError_;
}

int SpoolFile::Append(std::string_view bytes) {
  if (writeError_ != 0) return writeError_;
  if (buffered_ + bytes.size() > kBufferSize && Flush() != 0) return writeError_;
  // What would fill the buffer on its own goes out at once.
  if (bytes.size() >= kBufferSize) return writeError_ = WriteAll(file_.get(), bytes);
  if (!bytes.empty()) std::memcpy(Buffer() + buffered_, bytes.data(), bytes.size());
  buffered_ += bytes.size();
  return 0;
}

int SpoolFile::Fill(int input) {
  if (writeError_ != 0) return writeError_;
  char* buffer = Buffer();
  for (;;) {
    if (buffered_ == kBufferSize && Flush() != 0) return writeError_;
    const long got = ReadSome(input, buffer + buffered_, kBufferSize - buffered_);
    if (got < 0) return errno;
    if (got == 0) return Flush();
    buffered_ += static_cast<std::size_t>(got);
  }
}

int SpoolFile::Close() {
  const int flushed = Flush();
  const int closed = file_.Close();
  return flushed != 0 ? flushed : closed;
}

int SpoolFile::Rewind() {
  if (Flush() != 0) return writeError_;
  return ::lseek(file_.get(), 0, SEEK_SET) == 0 ? 0 : errno;
}

int MakeSpoolFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return 0;
  if (errno != EEXIST) return errno;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

}  // namespace rurizuvod::hostkit
