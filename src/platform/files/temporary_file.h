// A file of the process's own in a temporary folder, removed with its owner.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/unique_fd.h"

namespace rurizuvod {

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates "<folder>/<prefix>XXXXXX" (mode 0600) and writes `bytes` into
  // it. 0 or an errno value; on failure nothing is left behind.
  int Create(const std::string& folder, const char* prefix, std::string_view bytes);
  // The same, written in pieces: Open makes the file empty and keeps it
  // open, Append adds to it, Finish closes it. 0 or an errno value; after a
  // failure nothing is left behind.
  int Open(const std::string& folder, const char* prefix);
  int Append(std::string_view bytes);
  int Finish();
  const std::string& path() const { return path_; }

 private:
  int Drop(int error);
  std::string path_;
  UniqueFd open_;
};

// $TMPDIR when it names an absolute folder, else /tmp.
std::string TemporaryFolder();

}  // namespace rurizuvod
