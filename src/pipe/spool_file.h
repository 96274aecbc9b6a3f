// The private file that holds the message while the engine scores it: made
// with mode 0600 in the temporary folder and removed when the object goes.
#pragma once

#include <string>

#include "pipe/descriptor.h"

namespace rurizuvod::pipe {

class SpoolFile {
 public:
  SpoolFile() = default;
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Creates the file in $TMPDIR when that is a usable absolute folder name,
  // else in /tmp. Gives 0 or the errno of the failure.
  int Create();

  // Copies everything from `input` to its end into the file. Gives 0, or the
  // errno of the failed read (*readFailed true) or write (*readFailed false).
  int Fill(int input, bool* readFailed);

  // Moves back to the file's start, to read it again. Gives 0 or the errno.
  int Rewind();

  const std::string& path() const { return path_; }
  int fd() const { return file_.get(); }

 private:
  std::string path_;
  Descriptor file_;
};

}  // namespace rurizuvod::pipe
