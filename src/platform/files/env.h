// The file operations used to replace files, behind one small interface.
//
// Contract: every operation returns 0 or an errno value and touches nothing
// but what it names. The POSIX implementation is the default; a test may
// install another one (a fault-injecting double) for the life of a scope with
// ScopedEnv. Code that replaces files asks CurrentEnv() at each operation.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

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
};

// The POSIX implementation, shared by the whole process.
Env& DefaultEnv();

// The environment in use: the innermost ScopedEnv's, else DefaultEnv().
Env& CurrentEnv();

// Installs an environment for the life of the scope (scopes nest). Meant for
// tests: install before starting threads that replace files.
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
