// Opening, sharing, growing, syncing and copying LMDB environments.
#include "platform/stores/lmdb_environment.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/process/memory_fault_guard.h"
#include "platform/stores/lmdb_guarded.h"
#include "platform/stores/lmdb_page_walk.h"

namespace rurizuvod {
namespace {

// Address space only (the file grows with what is written, never to the
// map size), but counted against a process's address-space limit (an IMAP
// server's 256 MiB, a unit's LimitAS=): a map starts at twice the data
// file, at least this much, and doubles when a transaction finds it full.
constexpr std::size_t kInitialMapSize = std::size_t{64} << 20;
// Reader slots for threads and processes scoring at once (LMDB's default is 126).
constexpr unsigned kMaxReaders = 510;
constexpr MDB_dbi kMaxDatabases = 4;

using EnvironmentKey = std::pair<uint64_t, uint64_t>;

// The environments this process holds open, by folder device and inode. An
// entry stays until its handle is closed, so a folder is never opened again
// while its last handle is still closing.
struct OpenEnvironments {
  std::mutex guard;
  std::condition_variable closed;
  std::map<EnvironmentKey, std::weak_ptr<LmdbEnvironment>> byFolder;
};

std::atomic<std::size_t>& InitialMapSize() {
  static std::atomic<std::size_t> size{kInitialMapSize};
  return size;
}

// Never destroyed: stores held by other process-wide objects (the
// dictionary) close their environments after static destruction began.
OpenEnvironments& ProcessEnvironments() {
  alignas(OpenEnvironments) static unsigned char storage[sizeof(OpenEnvironments)];
  static OpenEnvironments* environments = std::construct_at(reinterpret_cast<OpenEnvironments*>(storage));
  return *environments;
}

std::string InFolder(const std::string& folder, const char* name) { return folder + "/" + name; }

// The mode lock.mdb takes from data.mdb: a reader writes its slot into
// lock.mdb, so the group gets to write it when it may read the data; others
// never write it (anyone could then fill or wreck the reader table).
mode_t LockModeFor(mode_t dataMode) {
  const mode_t bits = dataMode & 0666;
  return (bits | ((bits & 0040) >> 1)) & ~mode_t{0002};
}

// lock.mdb takes data.mdb's owner, group and (LockModeFor) mode, as far as
// this process may set them; a store opened by root stays its owner's.
void MatchLockToData(const std::string& folder) {
  struct stat data;
  struct stat lock;
  const std::string lockPath = InFolder(folder, "lock.mdb");
  if (::stat(InFolder(folder, "data.mdb").c_str(), &data) != 0 || ::lstat(lockPath.c_str(), &lock) != 0 ||
      !S_ISREG(lock.st_mode))
    return;
  if (lock.st_uid != data.st_uid || lock.st_gid != data.st_gid) {
    // Only root may give a file away; an owner may still pass it to a group of its own.
    // (A failed chown is let be: the lock stays usable by this process. Its
    // result is tested, since _FORTIFY_SOURCE makes an ignored one an error.)
    if (::chown(lockPath.c_str(), data.st_uid, data.st_gid) != 0 &&
        ::chown(lockPath.c_str(), static_cast<uid_t>(-1), data.st_gid) != 0) {
    }
  }
  const mode_t wanted = LockModeFor(data.st_mode);
  if ((lock.st_mode & 07777) != wanted) (void)::chmod(lockPath.c_str(), wanted);
}

// An empty data.mdb would be made into a new environment by a writable open:
// refused, so that nothing is created where a store was (kLmdbEmpty).
int RefuseEmptyDataFile(const std::string& folder) {
  struct stat data;
  if (::stat(InFolder(folder, "data.mdb").c_str(), &data) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISREG(data.st_mode)) return kLmdbEmpty;
  return data.st_size == 0 ? kLmdbEmpty : 0;
}

// A data file shorter than the last page its meta page says is in use
// (truncated, or a damaged meta page) would fault at the first read of a
// page past its end: kLmdbDamaged.
int CheckDataFileLength(MDB_env* env) {
  MDB_envinfo info;
  MDB_stat stat;
  mdb_filehandle_t fd;
  int rc = mdb_env_info(env, &info);
  if (rc == 0) rc = mdb_env_stat(env, &stat);
  if (rc == 0) rc = mdb_env_get_fd(env, &fd);
  if (rc != 0) return rc;
  struct stat data;
  if (::fstat(fd, &data) != 0) return errno;
  const auto pages = static_cast<uint64_t>(info.me_last_pgno) + 1;
  const auto pageSize = static_cast<uint64_t>(stat.ms_psize);
  if (pageSize == 0 || pages > static_cast<uint64_t>(data.st_size) / pageSize) return kLmdbDamaged;
  return 0;
}

// Twice the data file, at least the initial size, in whole MiB.
std::size_t MapSizeFor(const std::string& folder) {
  struct stat data;
  std::size_t size = InitialMapSize().load();
  if (::stat(InFolder(folder, "data.mdb").c_str(), &data) == 0 && data.st_size > 0) {
    const auto twice = static_cast<std::size_t>(data.st_size) * 2;
    if (twice > size) size = twice;
  }
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  return size < kMiB ? size : (size + kMiB - 1) / kMiB * kMiB;
}

// LMDB's own checks that fail on a damaged page end the guarded call that
// met them (with kLmdbDamaged) instead of the process.
void OnLmdbAssertion(MDB_env*, const char*) { LeaveGuardedRun(); }

int OpenHandle(const std::string& folder, unsigned flags, MDB_env** env) {
  int rc = mdb_env_create(env);
  if (rc != 0) return rc;
  mdb_env_set_assert(*env, OnLmdbAssertion);
  rc = mdb_env_set_maxreaders(*env, kMaxReaders);
  if (rc == 0) rc = mdb_env_set_maxdbs(*env, kMaxDatabases);
  if (rc == 0) rc = mdb_env_set_mapsize(*env, MapSizeFor(folder));
  if (rc == 0) rc = mdb_env_open(*env, folder.c_str(), flags, 0666);
  if (rc == 0) rc = CheckDataFileLength(*env);
  if (rc != 0) {
    mdb_env_close(*env);
    *env = nullptr;
  }
  return rc;
}

}  // namespace

LmdbEnvironment::LmdbEnvironment(MDB_env* env, std::string folder, bool readOnly, uint64_t device,
                                 uint64_t inode)
    : env_(env), folder_(std::move(folder)), readOnly_(readOnly), device_(device), inode_(inode) {}

LmdbEnvironment::~LmdbEnvironment() {
  OpenEnvironments& open = ProcessEnvironments();
  std::lock_guard<std::mutex> hold(open.guard);
  mdb_env_close(env_);
  open.byFolder.erase({device_, inode_});
  open.closed.notify_all();
}

int LmdbEnvironment::Grow() {
  MDB_envinfo info;
  int rc = mdb_env_info(env_, &info);
  if (rc != 0) return rc;
  return mdb_env_set_mapsize(env_, info.me_mapsize * 2);
}

int LmdbEnvironment::AdoptSize() { return mdb_env_set_mapsize(env_, 0); }

int LmdbEnvironment::VerifyPages() {
  std::lock_guard<std::mutex> hold(verifyGuard_);
  if (verified_) return verifyCode_;
  std::shared_lock<std::shared_mutex> mapped(mapGuard_);
  LmdbPageWalk walk;
  int rc = 0;
  // Writers in other processes may write over the meta page of the
  // transaction being read before it is read: read in a newer one then.
  for (int attempt = 0; attempt < 1000 && rc == 0 && (attempt == 0 || walk.snapshotGone); ++attempt) {
    MDB_txn* txn = nullptr;
    if ((rc = mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn)) != 0) return rc;
    rc = WalkLmdbDataFile(InFolder(folder_, "data.mdb"), mdb_txn_id(txn), &walk);
    mdb_txn_abort(txn);
  }
  if (rc == 0 && walk.snapshotGone) rc = EBUSY;
  if (rc == 0 && walk.damaged) {
    rc = kLmdbDamaged;
    damage_ = walk.damage;
  }
  // Only a verdict is kept; a read that failed is tried again next time.
  verified_ = rc == 0 || rc == kLmdbDamaged;
  verifyCode_ = rc;
  return rc;
}

int LmdbEnvironment::Sync() { return readOnly_ ? 0 : mdb_env_sync(env_, 1); }

int OpenLmdbEnvironment(const std::string& folder, LmdbOpen how, int (*prepare)(LmdbEnvironment& environment),
                        std::shared_ptr<LmdbEnvironment>* opened) {
  opened->reset();
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT || how != LmdbOpen::kCreate) return errno;
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    if (::stat(folder.c_str(), &info) != 0) return errno;
  }
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  struct stat data;
  if (how == LmdbOpen::kExisting && ::stat(InFolder(folder, "data.mdb").c_str(), &data) != 0) return errno;

  OpenEnvironments& open = ProcessEnvironments();
  std::unique_lock<std::mutex> hold(open.guard);
  const EnvironmentKey key{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  for (auto found = open.byFolder.find(key); found != open.byFolder.end(); found = open.byFolder.find(key)) {
    if (std::shared_ptr<LmdbEnvironment> shared = found->second.lock()) {
      *opened = std::move(shared);
      return 0;
    }
    open.closed.wait(hold);  // its last holder is closing it
  }
  MDB_env* env = nullptr;
  bool readOnly = false;
  int rc = RefuseEmptyDataFile(folder);
  if (rc != 0) return rc;
  rc = OpenHandle(folder, MDB_NOTLS | MDB_NOMETASYNC, &env);
  if ((rc == EACCES || rc == EROFS) && how == LmdbOpen::kExisting) {
    readOnly = true;
    rc = OpenHandle(folder, MDB_NOTLS | MDB_RDONLY, &env);
  }
  if (rc != 0) return rc;
  int dead = 0;
  mdb_reader_check(env, &dead);
  MatchLockToData(folder);
  auto environment = std::make_shared<LmdbEnvironment>(env, folder, readOnly, key.first, key.second);
  // Listed before anything can fail, so that its closing finds its entry.
  open.byFolder[key] = environment;
  if (prepare != nullptr) {
    rc = prepare(*environment);
    if (rc != 0) {
      hold.unlock();  // the handle closes here, taking the guard
      return rc;
    }
  }
  *opened = std::move(environment);
  return 0;
}

std::size_t LmdbInitialMapSize() { return InitialMapSize().load(); }

ScopedLmdbMapSize::ScopedLmdbMapSize(std::size_t bytes) : previous_(InitialMapSize().exchange(bytes)) {}

ScopedLmdbMapSize::~ScopedLmdbMapSize() { InitialMapSize().store(previous_); }

std::string LmdbErrorText(int code) {
  if (code == kLmdbDamaged)
    return "the store is damaged (data.mdb is shorter than its pages or a page is unreadable)";
  if (code == kLmdbEmpty) return "the store is damaged (data.mdb is empty or no LMDB data file)";
  return mdb_strerror(code);
}

uint64_t LmdbFilesSize(const std::string& folder) {
  uint64_t total = 0;
  for (const char* name : {"data.mdb", "lock.mdb"}) {
    struct stat info;
    if (::stat(InFolder(folder, name).c_str(), &info) == 0) total += static_cast<uint64_t>(info.st_size);
  }
  return total;
}

int CopyLmdbCompacted(LmdbEnvironment& environment, const std::string& target) {
  std::shared_lock<std::shared_mutex> mapped(environment.mapGuard());
  auto copy = [&] { return mdb_env_copy2(environment.env(), target.c_str(), MDB_CP_COMPACT); };
  return CatchMemoryFaultsIn(copy, kLmdbDamaged);
}

namespace {

// `path` takes `like`'s owner, group and permission bits, as far as this
// process may set them (only root may give a file away).
int MatchOwnerAndMode(const std::string& path, const struct stat& like) {
  if (::chown(path.c_str(), like.st_uid, like.st_gid) != 0 &&
      ::chown(path.c_str(), static_cast<uid_t>(-1), like.st_gid) != 0 && ::geteuid() == 0)
    return errno;
  return ::chmod(path.c_str(), like.st_mode & 07777) == 0 ? 0 : errno;
}

}  // namespace

int MatchCopyToOriginal(const std::string& original, const std::string& copy) {
  struct stat folder;
  struct stat data;
  if (::stat(original.c_str(), &folder) != 0 || ::stat(InFolder(original, "data.mdb").c_str(), &data) != 0)
    return errno;
  int rc = MatchOwnerAndMode(InFolder(copy, "data.mdb"), data);
  if (rc == 0) {
    // An empty lock.mdb is set up by the first open; made here so that it
    // is the data file's from the start.
    const std::string lockPath = InFolder(copy, "lock.mdb");
    const int fd = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    MatchLockToData(copy);
  }
  if (rc == 0) rc = MatchOwnerAndMode(copy, folder);
  return rc;
}

std::string ResolvedPath(const std::string& path) {
  if (path.empty()) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  ::free(resolved);
  return result;
}

int ExchangePaths(const std::string& first, const std::string& second) {
  return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int RemoveLmdbFolder(const std::string& folder) {
  int error = 0;
  for (const char* name : {"data.mdb", "lock.mdb"}) {
    if (::unlink(InFolder(folder, name).c_str()) != 0 && errno != ENOENT && error == 0) error = errno;
  }
  if (::rmdir(folder.c_str()) != 0 && error == 0) error = errno;
  return error;
}

int MakeSiblingFolder(const std::string& path, const char* what, std::string* made) {
  std::string pattern = path;
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += ".";
  pattern += what;
  pattern += "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return errno;
  made->assign(name.data());
  return 0;
}

}  // namespace rurizuvod
