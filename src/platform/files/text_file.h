// Reading files the way the system's text mode does (writing goes through
// platform/files/file_replacement.h).
//
// Text-mode reading turns each CR LF pair into LF and leaves a lone CR alone.
// Byte-mode access passes bytes through unchanged. Every file handle here is
// closed by its destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/file_mode.h"
#include "platform/files/unique_fd.h"

namespace rurizuvod {

// Opens `path` for reading when it is a regular file. A folder (EISDIR), a
// FIFO or a device (EINVAL) is refused: a FIFO would block and a device such
// as /dev/zero would never end. On failure the descriptor is invalid and
// errno says why. When `size` is given it receives the file's size at the
// open.
UniqueFd OpenRegularFile(const char* path, std::size_t* size = nullptr);

// One read(2) of at most `size` bytes, retried on EINTR: the count, 0 at the
// end, or -1 with errno set.
long ReadSome(int fd, char* buffer, std::size_t size);

// Line reader with the semantics of the C library's fgets on a buffered
// stream: ReadLine copies at most size-1 bytes, stopping after a line feed,
// and terminates them.
class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens a regular file for reading. Fails (with errno set) for a missing
  // file, a folder, anything else that is not a regular file (a FIFO, a
  // device: EINVAL), or anything that cannot be read. The open never waits
  // on a FIFO without a writer.
  bool Open(const char* path, FileMode mode);
  bool IsOpen() const { return fd_.valid(); }
  void Close();

  // Returns false when nothing could be read (end of file or read error); the
  // buffer is then left unchanged. Otherwise the bytes read are terminated
  // and their count (which may include NUL bytes) is stored in *length.
  bool ReadLine(char* buffer, std::size_t size, std::size_t* length = nullptr);

  // True once a read has run into the end of the file, as feof reports it.
  bool AtEnd() const { return at_end_; }

  // The errno of a failed read (0 when none failed). A failed read ends the
  // file like its end does, so callers that must not act on a partial file
  // check this.
  int error() const { return error_; }

 private:
  bool Fill();  // moves unread bytes to the front and reads more

  UniqueFd fd_;
  // The size the open found and the bytes read since: a short read that
  // brings the count to that size is the end, so no read is spent to learn
  // it. A file that grew before that read is read on to its real end.
  std::size_t size_at_open_ = 0;
  std::size_t bytes_read_ = 0;
  FileMode mode_ = FileMode::kText;
  bool at_end_ = false;
  bool source_done_ = false;
  int error_ = 0;
  char buffer_[64 * 1024];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Text of a system error code (strerror), for printed reports.
std::string SystemErrorText(int code);

}  // namespace rurizuvod
