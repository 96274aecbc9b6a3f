// The POSIX file environment and the switch that installs another one.
#include "platform/files/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>

#include "platform/files/unique_fd.h"

namespace rurizuvod {
namespace {

// A null value means no ScopedEnv is installed; it is atomic so that CurrentEnv may read it while
// a scope swaps it.
std::atomic<Env*>& InstalledEnv() {
  static std::atomic<Env*> installed{nullptr};
  return installed;
}

// Only for calls that give 0 on success and set errno otherwise; errno is read straight after the
// call.
int ErrnoOf(int result) { return result == 0 ? 0 : errno; }

}  // namespace

int Env::CreateExclusive(const char* path, int* fd) {
  // O_EXCL fails with EEXIST on any existing name, which FileReplacement::CreateTemporary retries,
  // and O_NOFOLLOW refuses a link as the last component.
  int opened = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

int Env::Write(int fd, const char* data, std::size_t size, std::size_t* written) {
  for (;;) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A zero-byte write of a non-empty buffer becomes ENOSPC, so WriteAll cannot loop forever.
    if (n == 0 && size > 0) return ENOSPC;
    *written = static_cast<std::size_t>(n);
    return 0;
  }
}

int Env::WriteAll(int fd, std::string_view bytes) {
  // Partial writes move the view on: 100 bytes accepted as 60 then 40 take two calls.
  while (!bytes.empty()) {
    std::size_t written = 0;
    if (int error = Write(fd, bytes.data(), bytes.size(), &written)) return error;
    bytes.remove_prefix(written);
  }
  return 0;
}

int Env::Sync(int fd) { return ErrnoOf(::fsync(fd)); }

int Env::Rename(const char* from, const char* to) { return ErrnoOf(::rename(from, to)); }

int Env::SyncFolder(const char* folder) {
  UniqueFd fd(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  // Some file systems cannot sync a folder; they say so with EINVAL and
  // have nothing to make durable that way.
  int error = ErrnoOf(::fsync(fd.get()));
  if (error == EINVAL) error = 0;
  // The descriptor is closed either way, and an fsync error is reported in place of a close error.
  int closeError = fd.Close();
  return error != 0 ? error : closeError;
}

int Env::Unlink(const char* path) { return ErrnoOf(::unlink(path)); }

int Env::Stat(const char* path, struct stat* info) { return ErrnoOf(::stat(path, info)); }

int Env::LinkStatus(const char* path, struct stat* info) { return ErrnoOf(::lstat(path, info)); }

int Env::ReadLink(const char* path, std::string* target) {
  char text[PATH_MAX];
  const ssize_t length = ::readlink(path, text, sizeof text);
  if (length < 0) return errno;
  // readlink adds no terminator, and a result that fills the buffer may be cut short, so it is
  // refused rather than returned.
  if (static_cast<std::size_t>(length) >= sizeof text) return ENAMETOOLONG;
  target->assign(text, static_cast<std::size_t>(length));
  return 0;
}

int Env::ChangeOwner(int fd, uid_t owner, gid_t group) { return ErrnoOf(::fchown(fd, owner, group)); }

int Env::ChangeMode(int fd, mode_t mode) { return ErrnoOf(::fchmod(fd, mode)); }

int Env::OpenForReading(const char* path, int extraFlags, int* fd) {
  int opened = ::open(path, O_RDONLY | O_CLOEXEC | extraFlags);
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

int Env::FileStatus(int fd, struct stat* info) { return ErrnoOf(::fstat(fd, info)); }

int Env::Read(int fd, char* buffer, std::size_t size, std::size_t* got) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    *got = static_cast<std::size_t>(n);
    return 0;
  }
}

int Env::ReadFolder(const char* path, std::vector<FolderEntry>* entries) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path), ::closedir);
  if (!folder) return errno;
  std::string child;
  for (;;) {
    // readdir gives NULL both at the end and on failure; only errno tells.
    errno = 0;
    struct dirent* entry = ::readdir(folder.get());
    // Only errno set to 0 is the end and gives 0; on a failure the entries read so far stay in
    // *entries.
    if (entry == nullptr) return errno;
    FolderEntry item;
    item.name = entry->d_name;
    // DT_DIR is taken at its word; links and unknown types are checked by a stat that follows
    // links, and a dangling link counts as no folder.
    if (entry->d_type == DT_DIR) {
      item.isFolder = true;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      child.assign(path).append("/").append(entry->d_name);
      struct stat info;
      item.isFolder = ::stat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    entries->push_back(std::move(item));
  }
}

int Env::CreateTemporary(std::string* path, int* fd) {
  // mkstemp rewrites its argument, so the pattern is copied into a writable, terminated buffer,
  // and *path changes only on success.
  std::vector<char> name(path->begin(), path->end());
  name.push_back('\0');
  int opened = ::mkstemp(name.data());
  if (opened < 0) return errno;
  path->assign(name.data());
  *fd = opened;
  return 0;
}

int Env::OpenLockFile(const char* path, int extraFlags, int* fd) {
  // Mode 0600 applies only when the file is created here; an existing lock file keeps its mode.
  int opened = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | extraFlags, 0600);
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

int Env::Lock(int fd, bool wait) {
  // Without waiting, a held lock gives EWOULDBLOCK; EINTR is retried in both modes.
  while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int Env::CheckWritable(const char* path) { return ErrnoOf(::access(path, W_OK)); }

Env& DefaultEnv() {
  static Env posix;
  return posix;
}

Env& CurrentEnv() {
  // Acquire pairs with the ScopedEnv stores, so an environment installed before threads start is
  // seen whole.
  Env* installed = InstalledEnv().load(std::memory_order_acquire);
  return installed != nullptr ? *installed : DefaultEnv();
}

// Each scope keeps the one it replaced, so nested scopes restore correctly when they end innermost
// first.
ScopedEnv::ScopedEnv(Env& env) : previous_(InstalledEnv().exchange(&env, std::memory_order_acq_rel)) {}

ScopedEnv::~ScopedEnv() { InstalledEnv().store(previous_, std::memory_order_release); }

}  // namespace rurizuvod
