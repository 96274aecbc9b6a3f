// Replacing a file whole: the new contents go to a temporary file in the
// target's folder, which is synced and renamed over the target, and the
// folder is synced after the rename. The target's path is never seen
// half-written and never stands empty.
//
// Contract:
// - The temporary file is created exclusively (never through a link) with
//   mode 0666 before the umask; the process umask is never touched. When the
//   target exists, the temporary file takes its permission bits at once, and
//   its owner and group when the process may give them (as root).
// - A target that is a symbolic link is resolved once, when the replacement
//   begins: the file the link points to is replaced and the link stays.
// - An uncommitted replacement removes its temporary file when it is
//   abandoned or destroyed, so a throw or an early return leaves nothing.
// - Every file operation goes through CurrentEnv(); errors are errno values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace rurizuvod {

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();  // abandons an uncommitted replacement
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Starts replacing targetPath. The temporary file gets a fresh name beside
  // the target, or temporaryPath when one is given (a stale regular file of
  // that name is removed first; anything else there makes Begin fail).
  // Returns 0 or errno.
  int Begin(const char* targetPath, const char* temporaryPath = nullptr);

  // Buffers bytes; full buffers are written out. Returns 0 or the first
  // errno met, which Finish and Commit report again.
  int Write(std::string_view bytes);

  // Writes out what is buffered, syncs and closes the temporary file.
  // Returns 0 or errno; on failure the replacement is abandoned.
  int Finish();

  // Finishes (when not done yet), renames over the target and syncs the
  // folder. Returns 0 or errno. A failure before the rename abandons the
  // replacement and leaves the target as it was; a failed folder sync comes
  // after the rename (the new contents are in place but may not survive a
  // power cut) and is reported all the same.
  int Commit();

  // Closes and removes the temporary file; the target stays as it was.
  void Abandon();

  bool active() const { return !temporaryPath_.empty(); }
  const std::string& temporary_path() const { return temporaryPath_; }
  // The file that is replaced: the target, its links resolved.
  const std::string& target_path() const { return targetPath_; }

 private:
  int CreateTemporary(const char* temporaryPath);
  int TakeTargetAttributes();
  int Flush();
  // Writes every byte given, or records the error; gives error_.
  int WriteOut(const char* data, std::size_t size);
  int Fail(int error);

  UniqueFd fd_;
  int error_ = 0;
  bool finished_ = false;
  std::string targetPath_;
  std::string temporaryPath_;
  std::string pending_;
};

// The path a symbolic link finally points to (relative links taken from the
// link's folder), or path itself when it is no link. The last target need
// not exist. Returns 0 or errno (ELOOP after 40 links).
int ResolveLinks(const char* path, std::string* resolved);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

}  // namespace rurizuvod
