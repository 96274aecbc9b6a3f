// A file environment for tests: passes every operation to the POSIX one,
// counts the calls by step, and makes a chosen call fail or run a hook first
// (a hook may stop the process there, to be killed).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/env.h"

namespace rurizuvod::testing {

enum class FileStep {
  kCreate,
  kWrite,
  kSync,
  kRename,
  kSyncFolder,
  kUnlink,
  kStat,
  kChangeOwner,
  kChangeMode,
  kLinkStatus,
  kReadLink,
  kOpenForReading,
  kFileStatus,
  kRead,
  kReadFolder,
  kCreateTemporary,
  kOpenLockFile,
  kLock,
  kCheckWritable
};

const char* FileStepName(FileStep step);

class FaultEnv : public Env {
 public:
  // The `occurrence`-th call of `step` (counted from 1) fails with `error`
  // and does nothing.
  void FailAt(FileStep step, int occurrence, int error);
  // `hook` runs just before the `occurrence`-th call of `step` is carried out.
  void HookAt(FileStep step, int occurrence, std::function<void()> hook);

  int Calls(FileStep step) const;
  // Every step called so far, in order.
  std::vector<FileStep> Trail() const;

  int CreateExclusive(const char* path, int* fd) override;
  int Write(int fd, const char* data, std::size_t size, std::size_t* written) override;
  int Sync(int fd) override;
  int Rename(const char* from, const char* to) override;
  int SyncFolder(const char* folder) override;
  int Unlink(const char* path) override;
  int Stat(const char* path, struct stat* info) override;
  int ChangeOwner(int fd, uid_t owner, gid_t group) override;
  int ChangeMode(int fd, mode_t mode) override;
  int LinkStatus(const char* path, struct stat* info) override;
  int ReadLink(const char* path, std::string* target) override;
  int OpenForReading(const char* path, int extraFlags, int* fd) override;
  int FileStatus(int fd, struct stat* info) override;
  int Read(int fd, char* buffer, std::size_t size, std::size_t* got) override;
  int ReadFolder(const char* path, std::vector<FolderEntry>* entries) override;
  int CreateTemporary(std::string* path, int* fd) override;
  int OpenLockFile(const char* path, int extraFlags, int* fd) override;
  int Lock(int fd, bool wait) override;
  int CheckWritable(const char* path) override;

 private:
  struct Rule {
    FileStep step;
    int occurrence;
    int error;  // 0: run the hook only
    std::function<void()> hook;
  };

  // Counts the call and gives the error to fail it with (0: carry it out).
  int Enter(FileStep step);

  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::vector<FileStep> trail_;
};

}  // namespace rurizuvod::testing
