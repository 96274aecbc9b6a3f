// Replacing a file in place: a copy is written under a name of the caller's
// choosing in the same folder and then put over the original with one
// rename, so the original's path never stands empty.
//
// The copy is created new without following a symbolic link and takes the
// original's permission bits (and owner, as root) before anything is written
// to it; see platform/file_replacement.h. Every error is an errno value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file_replacement.h"

namespace rurizuvod {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile() = default;  // an unfinished or unused copy is removed
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the copy at copyPath for the file at originalPath. A stale
  // regular file of the copy's name is removed first; anything else of that
  // name (a link, a folder) makes the creation fail. Returns 0 or errno.
  int Create(const char* copyPath, const char* originalPath);

  // Buffers bytes for the copy; a write error is kept for Finish.
  void Write(std::string_view bytes);

  // Writes out, syncs and closes the copy. Returns 0 or the first errno met;
  // on failure the copy is removed.
  int Finish();

  // Renames the finished copy over the original and syncs the folder.
  // Returns 0 or errno; on a failed rename the copy is removed and the
  // original stays as it was.
  int ReplaceOriginal();

  // Closes and removes the copy.
  void Abandon();

 private:
  FileReplacement replacement_;
};

// Whether this process may write the file at path (its write permission; a
// privileged process passes).
bool MayWriteFile(const char* path);

// Creates a new file holding bytes; an existing entry of that name, a link
// included, is never opened or replaced. Returns 0 or errno; a file that
// could not be written whole is removed again.
int CreateNewFile(const char* path, std::string_view bytes);

}  // namespace rurizuvod
