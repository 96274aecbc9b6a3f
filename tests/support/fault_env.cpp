// The counting, fault-injecting file environment.
#include "support/fault_env.h"

#include <algorithm>

namespace rurizuvod::testing {

// Printable name of a step for test messages. The switch has no default, so "?" is what any value
// outside the enumerators yields.
const char* FileStepName(FileStep step) {
  switch (step) {
    case FileStep::kCreate:
      return "create";
    case FileStep::kWrite:
      return "write";
    case FileStep::kSync:
      return "sync";
    case FileStep::kRename:
      return "rename";
    case FileStep::kSyncFolder:
      return "sync folder";
    case FileStep::kUnlink:
      return "unlink";
    case FileStep::kStat:
      return "stat";
    case FileStep::kChangeOwner:
      return "change owner";
    case FileStep::kChangeMode:
      return "change mode";
    case FileStep::kLinkStatus:
      return "link status";
    case FileStep::kReadLink:
      return "read link";
    case FileStep::kOpenForReading:
      return "open for reading";
    case FileStep::kFileStatus:
      return "file status";
    case FileStep::kRead:
      return "read";
    case FileStep::kReadFolder:
      return "read folder";
    case FileStep::kCreateTemporary:
      return "create temporary";
    case FileStep::kOpenLockFile:
      return "open lock file";
    case FileStep::kLock:
      return "lock";
    case FileStep::kCheckWritable:
      return "check writable";
  }
  return "?";
}

// Rules are never removed. The count of a step only grows, so a rule matches at most one call, and
// a rule whose occurrence has already passed never fires.
void FaultEnv::FailAt(FileStep step, int occurrence, int error) {
  std::lock_guard<std::mutex> hold(mutex_);
  rules_.push_back({step, occurrence, error, nullptr});
}

// The rule carries error 0, so it only runs the hook. The call then goes on to the real operation
// unless another rule for the same call supplies an error.
void FaultEnv::HookAt(FileStep step, int occurrence, std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(mutex_);
  rules_.push_back({step, occurrence, 0, std::move(hook)});
}

// Scans the whole trail on each query. The count includes calls that were made to fail, because
// `Enter` records a step before deciding its fate.
int FaultEnv::Calls(FileStep step) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int>(std::count(trail_.begin(), trail_.end(), step));
}

// Returns a copy taken under the lock, so a test can inspect it while other threads keep calling
// in.
std::vector<FileStep> FaultEnv::Trail() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return trail_;
}

// The step is appended first and then counted, so the first call of a step sees occurrence 1,
// matching the counting from 1 in `FailAt`. Every rule is checked, and when several match, the
// last matching hook and the last non-zero error win. Example: after FailAt(kWrite, 2, EIO), the
// first write sees occurrence 1 and returns 0, and the second sees 2 and returns EIO.
int FaultEnv::Enter(FileStep step) {
  std::function<void()> hook;
  int error = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    trail_.push_back(step);
    const int occurrence = static_cast<int>(std::count(trail_.begin(), trail_.end(), step));
    for (const Rule& rule : rules_) {
      if (rule.step != step || rule.occurrence != occurrence) continue;
      if (rule.hook) hook = rule.hook;
      if (rule.error != 0) error = rule.error;
    }
  }
  // The hook runs before the error is returned or the real operation starts. `std::mutex` is not
  // recursive, so holding it here would deadlock a hook that calls `Calls`, `Trail` or another
  // `FaultEnv` method.
  if (hook) hook();  // outside the lock: a hook may wait or call back in
  return error;
}

// Every override follows this pattern. A non-zero value from `Enter` is returned as is, and the
// file system is never touched. Otherwise the `Env` base does the work and its result is passed
// through.
int FaultEnv::CreateExclusive(const char* path, int* fd) {
  if (int error = Enter(FileStep::kCreate)) return error;
  return Env::CreateExclusive(path, fd);
}

// An injected failure returns before `Env::Write`, so `*written` keeps whatever the caller put
// there.
int FaultEnv::Write(int fd, const char* data, std::size_t size, std::size_t* written) {
  if (int error = Enter(FileStep::kWrite)) return error;
  return Env::Write(fd, data, size, written);
}

int FaultEnv::Sync(int fd) {
  if (int error = Enter(FileStep::kSync)) return error;
  return Env::Sync(fd);
}

int FaultEnv::Rename(const char* from, const char* to) {
  if (int error = Enter(FileStep::kRename)) return error;
  return Env::Rename(from, to);
}

int FaultEnv::SyncFolder(const char* folder) {
  if (int error = Enter(FileStep::kSyncFolder)) return error;
  return Env::SyncFolder(folder);
}

int FaultEnv::Unlink(const char* path) {
  if (int error = Enter(FileStep::kUnlink)) return error;
  return Env::Unlink(path);
}

int FaultEnv::Stat(const char* path, struct stat* info) {
  if (int error = Enter(FileStep::kStat)) return error;
  return Env::Stat(path, info);
}

int FaultEnv::ChangeOwner(int fd, uid_t owner, gid_t group) {
  if (int error = Enter(FileStep::kChangeOwner)) return error;
  return Env::ChangeOwner(fd, owner, group);
}

int FaultEnv::LinkStatus(const char* path, struct stat* info) {
  if (int error = Enter(FileStep::kLinkStatus)) return error;
  return Env::LinkStatus(path, info);
}

int FaultEnv::ReadLink(const char* path, std::string* target) {
  if (int error = Enter(FileStep::kReadLink)) return error;
  return Env::ReadLink(path, target);
}

int FaultEnv::ChangeMode(int fd, mode_t mode) {
  if (int error = Enter(FileStep::kChangeMode)) return error;
  return Env::ChangeMode(fd, mode);
}

int FaultEnv::OpenForReading(const char* path, int extraFlags, int* fd) {
  if (int error = Enter(FileStep::kOpenForReading)) return error;
  return Env::OpenForReading(path, extraFlags, fd);
}

int FaultEnv::FileStatus(int fd, struct stat* info) {
  if (int error = Enter(FileStep::kFileStatus)) return error;
  return Env::FileStatus(fd, info);
}

int FaultEnv::Read(int fd, char* buffer, std::size_t size, std::size_t* got) {
  if (int error = Enter(FileStep::kRead)) return error;
  return Env::Read(fd, buffer, size, got);
}

int FaultEnv::ReadFolder(const char* path, std::vector<FolderEntry>* entries) {
  if (int error = Enter(FileStep::kReadFolder)) return error;
  return Env::ReadFolder(path, entries);
}

// An injected failure leaves `*path` and `*fd` as the caller had them, because no temporary file
// is ever created.
int FaultEnv::CreateTemporary(std::string* path, int* fd) {
  if (int error = Enter(FileStep::kCreateTemporary)) return error;
  return Env::CreateTemporary(path, fd);
}

int FaultEnv::OpenLockFile(const char* path, int extraFlags, int* fd) {
  if (int error = Enter(FileStep::kOpenLockFile)) return error;
  return Env::OpenLockFile(path, extraFlags, fd);
}

int FaultEnv::Lock(int fd, bool wait) {
  if (int error = Enter(FileStep::kLock)) return error;
  return Env::Lock(fd, wait);
}

int FaultEnv::CheckWritable(const char* path) {
  if (int error = Enter(FileStep::kCheckWritable)) return error;
  return Env::CheckWritable(path);
}

}  // namespace rurizuvod::testing
