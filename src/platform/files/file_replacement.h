// Replacing a file whole, the one way the system does it: the new contents
// go to a temporary file in the target's folder, which is synced and renamed
// over the target, and the folder is synced after the rename. The target's
// path is never seen half-written and never stands empty.
//
// Contract:
// - The temporary file is created exclusively under a name no one else holds
//   (never through a link, never reserved first and made again) with mode
//   0666 before the umask; the process umask is never touched. When the
//   target exists, the temporary file takes its permission bits at once, and
//   its owner and group when the process may give them (as root).
// - A target that is a symbolic link is resolved once (ResolvedPath), when
//   the replacement begins or before, by the caller: the file the link
//   points to is replaced and the link stays.
// - In text mode every LF written is stored as CR LF.
// - An uncommitted replacement removes its temporary file when it is
//   abandoned or destroyed, so a throw or an early return leaves nothing.
// - Every file operation goes through CurrentEnv(); errors are errno values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/file_mode.h"
#include "platform/files/unique_fd.h"

namespace rurizuvod {

// A path whose symbolic links were followed, through CurrentEnv(), to the
// file they finally name (relative links taken from the link's folder). The
// last one need not exist.
class ResolvedPath {
 public:
  // Resolves `path`; 0 or errno (ELOOP after 40 links, ENOENT for a link
  // holding nothing). A path that cannot be examined (lstat fails) is taken
  // as it is: opening it then fails as it would have.
  int Resolve(const char* path);
  const std::string& str() const { return path_; }
  const char* c_str() const { return path_.c_str(); }

 private:
  std::string path_;
};

struct ReplacementOptions {
  FileMode mode = FileMode::kBinary;
  // The temporary file's name: this prefix and six random characters (by
  // default the target's resolved path and ".tmp"). It must name the
  // target's folder for the rename to work.
  const char* temporaryPrefix = nullptr;
};

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();  // abandons an uncommitted replacement
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Starts replacing targetPath (its links resolved here) or a target
  // resolved already. Returns 0 or errno, which error() keeps.
  int Begin(const char* targetPath, const ReplacementOptions& options = {});
  int Begin(const ResolvedPath& target, const ReplacementOptions& options = {});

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

  // The first error met since Begin (0 when none).
  int error() const { return error_; }
  bool active() const { return !temporaryPath_.empty(); }
  const std::string& temporary_path() const { return temporaryPath_; }
  // The file that is replaced: the target, its links resolved.
  const std::string& target_path() const { return targetPath_; }

 private:
  int CreateTemporary(const char* prefix);
  int TakeTargetAttributes();
  // Takes bytes as they go to the file, into the buffer or straight out.
  int Buffer(std::string_view bytes);
  int Flush();
  // Writes every byte given, or records the error; gives error_.
  int WriteOut(const char* data, std::size_t size);
  int Fail(int error);

  UniqueFd fd_;
  int error_ = 0;
  bool finished_ = false;
  FileMode mode_ = FileMode::kBinary;
  std::string targetPath_;
  std::string temporaryPath_;
  std::string pending_;
};

// Creates a new file holding bytes; an existing entry of that name, a link
// included, is never opened or replaced. Returns 0 or errno; a file that
// could not be written whole is removed again.
int CreateNewFile(const char* path, std::string_view bytes);

// Whether this process may write the file at path (its write permission; a
// privileged process passes).
bool MayWriteFile(const char* path);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

}  // namespace rurizuvod
