// Every file operation of the engine, behind one small interface: reading
// files and folders, replacing files, temporary files, locks, and the modes
// and owners the engine sets.
//
// Contract: every operation returns 0 or an errno value and touches nothing
// but what it names. The POSIX implementation is the default; a test may
// install another one (a fault-injecting double) for the life of a scope with
// ScopedEnv. Code that touches files asks CurrentEnv() at each operation, so
// reads cost one call per open or per block, never per byte.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/folder_listing.h"

namespace rurizuvod {

class Env {
 public:
  virtual ~Env() = default;

  // Creates a new file for writing with open(O_CREAT|O_EXCL|O_NOFOLLOW),
  // mode 0666 before the umask. *fd receives the descriptor on success.
  virtual int CreateExclusive(const char* path, int* fd);
  // Writes at most size bytes; *written receives the count (never 0 on
  // success with size > 0).
  virtual int Write(int fd, const char* data, std::size_t size, std::size_t* written);
  // Writes every byte through Write, stopping at the first error.
  int WriteAll(int fd, std::string_view bytes);
  virtual int Sync(int fd);
  virtual int Rename(const char* from, const char* to);
  // Makes the entries of a folder (a rename into it) durable.
  virtual int SyncFolder(const char* folder);
  virtual int Unlink(const char* path);
  // stat of a path, following links.
  virtual int Stat(const char* path, struct stat* info);
  // lstat of a path: a symbolic link itself.
  virtual int LinkStatus(const char* path, struct stat* info);
  // The text a symbolic link holds, whole (ENAMETOOLONG past PATH_MAX).
  virtual int ReadLink(const char* path, std::string* target);
  virtual int ChangeOwner(int fd, uid_t owner, gid_t group);
  virtual int ChangeMode(int fd, mode_t mode);

  // Opens a file for reading: open(O_RDONLY | O_CLOEXEC | extraFlags).
  virtual int OpenForReading(const char* path, int extraFlags, int* fd);
  // fstat of an open file.
  virtual int FileStatus(int fd, struct stat* info);
  // One read of at most size bytes, retried when interrupted; *got receives
  // the count (0 at the end of the file).
  virtual int Read(int fd, char* buffer, std::size_t size, std::size_t* got);
  // Every entry of a folder in the order the system gives them ("." and ".."
  // included), each marked when it is a folder or a link to one.
  virtual int ReadFolder(const char* path, std::vector<FolderEntry>* entries);
  // Creates a file of its own (mode 0600) from a pattern ending in XXXXXX,
  // which *path holds and receives with the X's replaced.
  virtual int CreateTemporary(std::string* path, int* fd);
  // Opens a lock file for reading and writing, creating it (mode 0600 before
  // the umask) when missing: open(O_RDWR | O_CREAT | O_CLOEXEC | extraFlags).
  virtual int OpenLockFile(const char* path, int extraFlags, int* fd);
  // Takes the exclusive advisory lock (flock) of an open file, waiting for
  // it or not (EWOULDBLOCK when another holder has it); retried when
  // interrupted.
  virtual int Lock(int fd, bool wait);
  // Whether the process may write the file at path: 0, or the errno of
  // access(W_OK).
  virtual int CheckWritable(const char* path);
};

// The POSIX implementation, shared by the whole process.
Env& DefaultEnv();

// The environment in use: the innermost ScopedEnv's, else DefaultEnv().
Env& CurrentEnv();

// Installs an environment for the life of the scope (scopes nest). Meant for
// tests: install before starting threads that touch files.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace rurizuvod
