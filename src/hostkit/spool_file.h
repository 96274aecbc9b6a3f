// A private file that holds one message while the engine reads it: created
// exclusively (O_EXCL) with mode 0600 under a unique name, and removed when
// the object goes, however the message ended.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "hostkit/descriptor.h"

namespace rurizuvod::hostkit {

class SpoolFile {
 public:
  SpoolFile() = default;
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Creates "<folder>/<stem>XXXXXX<suffix>", XXXXXX six characters that make
  // the name unique. Gives 0 or the errno of the failure.
  int Create(std::string_view folder, std::string_view stem, std::string_view suffix = {});

  // Appends bytes through a buffer; Fill appends everything from `input` to
  // its end and writes it out. Each gives 0 or the errno of the failure. A
  // failed write is kept: later appends write nothing and give it again.
  int Append(std::string_view bytes);
  int Fill(int input);

  // Writes out what is buffered. Gives 0 or the errno.
  int Flush();
  // Flushes and closes the file, which stays until the object goes. Gives 0
  // or the errno of the first failure (a close can report a lost write).
  int Close();
  // Flushes and moves back to the file's start, to read it again.
  int Rewind();

  const std::string& path() const { return path_; }
  int fd() const { return file_.get(); }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  char* Buffer();

  std::string path_;
  Descriptor file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  int writeError_ = 0;
};

// Creates the spool folder (0700) when it is missing. Gives 0, or the errno
// when it cannot be made or is not a folder (ENOTDIR).
int MakeSpoolFolder(const std::string& folder);

}  // namespace rurizuvod::hostkit
