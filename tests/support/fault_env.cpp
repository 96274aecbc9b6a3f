// The counting, fault-injecting file environment.
#include "support/fault_env.h"

#include <algorithm>

namespace rurizuvod::testing {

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
  }
  return "?";
}

void FaultEnv::FailAt(FileStep step, int occurrence, int error) {
  std::lock_guard<std::mutex> hold(mutex_);
  rules_.push_back({step, occurrence, error, nullptr});
}

void FaultEnv::HookAt(FileStep step, int occurrence, std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(mutex_);
  rules_.push_back({step, occurrence, 0, std::move(hook)});
}

int FaultEnv::Calls(FileStep step) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int>(std::count(trail_.begin(), trail_.end(), step));
}

std::vector<FileStep> FaultEnv::Trail() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return trail_;
}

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
  if (hook) hook();  // outside the lock: a hook may wait or call back in
  return error;
}

int FaultEnv::CreateExclusive(const char* path, int* fd) {
  if (int error = Enter(FileStep::kCreate)) return error;
  return Env::CreateExclusive(path, fd);
}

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

}  // namespace rurizuvod::testing
