// The registry store file: locating it, the shared parsed copy, open keys and
// locked whole-file writes.
#include "platform/stores/registry_store.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/files/env.h"
#include "platform/files/file_replacement.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"
#include "platform/files/whole_file.h"
#include "platform/output/console.h"
#include "registry/registry_edit.h"
#include "registry/registry_text.h"

namespace rurizuvod {
namespace {

constexpr const char* kDefaultStorePath = "/var/lib/rurizuvod/registry.reg";

using ScopedFd = UniqueFd;

// What tells one version of the store file from another. A rewrite always
// gives a new inode; the sizes and times catch edits in place.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  struct timespec changed = {};

  static FileIdentity Of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  }
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

// The parsed copy of the store file that every reader shares.
struct HiveCache {
  std::mutex mutex;
  bool valid = false;
  std::string path;
  FileIdentity identity;
  std::shared_ptr<const Hive> hive;
};

HiveCache& Cache() {
  static HiveCache cache;
  return cache;
}

const std::shared_ptr<const Hive>& EmptyHive() {
  static const std::shared_ptr<const Hive> empty = std::make_shared<const Hive>();
  return empty;
}

// Reads and parses the store file. Returns 0 (a missing file gives an empty
// document) or the errno value of a file that exists but cannot be read.
int LoadDocument(const std::string& path, RegistryDocument* document, FileIdentity* identity) {
  Env& env = CurrentEnv();
  int opened = -1;
  if (int error = env.OpenForReading(path.c_str(), 0, &opened)) return error == ENOENT ? 0 : error;
  ScopedFd fd(opened);
  struct stat info;
  if (int error = env.FileStatus(fd.get(), &info)) return error;
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  std::string bytes;
  if (int error = ReadWholeDescriptor(fd.get(), std::numeric_limits<std::size_t>::max(), &bytes))
    return error;
  if (identity != nullptr) *identity = FileIdentity::Of(info);
  *document = ReadRegistryDocument(bytes);
  return 0;
}

// Writers in this process take turns here first, so that they take the
// store's lock one after another instead of racing each other for it.
class WriterTurns {
 public:
  // Waits for the turn while `goOn()` says to; false when it gave up.
  template <typename GoOn>
  bool Take(GoOn goOn) {
    std::unique_lock<std::mutex> hold(mutex_);
    while (busy_) {
      // Slices of the system clock: they only pace the checks of goOn.
      changed_.wait_until(hold, std::chrono::system_clock::now() + kRegistryLockRetry);
      if (busy_ && !goOn()) return false;
    }
    busy_ = true;
    return true;
  }

  void Give() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      busy_ = false;
    }
    changed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;
};

WriterTurns& Turns() {
  static WriterTurns turns;
  return turns;
}

// Holds this process's writer turn until the end of the scope.
class TurnHeld {
 public:
  TurnHeld() = default;
  ~TurnHeld() {
    if (held_) Turns().Give();
  }
  TurnHeld(const TurnHeld&) = delete;
  TurnHeld& operator=(const TurnHeld&) = delete;
  void Set() { held_ = true; }

 private:
  bool held_ = false;
};

// Waits for this process's writer queue and then for the store's lock. The
// wait gives up after kRegistryLockWait in which the store did not change: a
// lock that is held while other writers keep replacing the store is busy,
// not stuck, and is waited for. Returns 0, ETIMEDOUT, or the errno value of
// a failed attempt. The lock is tried without blocking, since a blocked
// flock cannot be given a time limit.
int LockStore(const std::string& path, int fd, TurnHeld* turn) {
  using Clock = std::chrono::steady_clock;
  auto identityNow = [&] {
    struct stat info {};
    return CurrentEnv().Stat(path.c_str(), &info) == 0 ? FileIdentity::Of(info) : FileIdentity();
  };
  FileIdentity seen = identityNow();
  Clock::time_point lastChange = Clock::now();
  // True while the store has changed within the last kRegistryLockWait.
  auto moving = [&] {
    FileIdentity now = identityNow();
    if (!(now == seen)) {
      seen = now;
      lastChange = Clock::now();
    }
    return Clock::now() - lastChange < kRegistryLockWait;
  };
  if (!Turns().Take(moving)) return ETIMEDOUT;
  turn->Set();
  for (;;) {
    const int error = CurrentEnv().Lock(fd, false);
    if (error != EWOULDBLOCK) return error;
    if (!moving()) return ETIMEDOUT;
    std::this_thread::sleep_for(kRegistryLockRetry);
  }
}

// Writes of this process to the store, counted for RegistryStoreVersion.
// Bumped once per write; read at every version taken, so it sits alone on
// its cache line.
struct alignas(64) OwnWriteCount {
  std::atomic<uint64_t> writes{0};
};

OwnWriteCount& OwnWrites() {
  static OwnWriteCount count;
  return count;
}

void InvalidateCache() {
  {
    HiveCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.mutex);
    cache.valid = false;
    cache.hive.reset();
  }
  OwnWrites().writes.fetch_add(1, std::memory_order_release);
}

// The store's path without building a string: the environment's text or the
// default.
const char* StorePathText() {
  const char* fromEnvironment = std::getenv("RURIZUVOD_REGISTRY");
  return (fromEnvironment != nullptr && *fromEnvironment != '\0') ? fromEnvironment : kDefaultStorePath;
}

std::string FullKeyPath(const char* keyPath) {
  std::string path(kLocalMachineRoot);
  if (keyPath != nullptr && *keyPath != '\0') {
    path.push_back('\\');
    path.append(keyPath);
  }
  return path;
}

}  // namespace

std::string RegistryStorePath() { return StorePathText(); }

void TakeRegistryStoreVersion(RegistryStoreVersion* version) {
  // The count is read before the file, so a write that lands in between
  // leaves a version that compares unequal to the next one taken.
  version->ownWrites = OwnWrites().writes.load(std::memory_order_acquire);
  const char* path = StorePathText();
  if (version->path != path) version->path = path;
  struct stat info;
  version->exists = CurrentEnv().Stat(path, &info) == 0;
  if (!version->exists) info = {};
  version->device = static_cast<uint64_t>(info.st_dev);
  version->inode = static_cast<uint64_t>(info.st_ino);
  version->size = static_cast<int64_t>(info.st_size);
  version->modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  version->modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  version->changedSeconds = static_cast<int64_t>(info.st_ctim.tv_sec);
  version->changedNanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
}

std::shared_ptr<const Hive> ReadRegistryHive() {
  std::string path = RegistryStorePath();
  struct stat info;
  if (CurrentEnv().Stat(path.c_str(), &info) != 0) return EmptyHive();

  HiveCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.mutex);
  if (cache.valid && cache.path == path && cache.identity == FileIdentity::Of(info)) return cache.hive;

  RegistryDocument document;
  FileIdentity identity;
  if (LoadDocument(path, &document, &identity) != 0) return EmptyHive();
  // Everything that can throw comes before the cache is marked valid, so an
  // allocation failure never leaves a valid entry without its hive.
  auto hive = std::make_shared<const Hive>(std::move(document.hive));
  cache.valid = false;
  cache.path = path;
  cache.identity = identity;
  cache.hive = std::move(hive);
  cache.valid = true;
  return cache.hive;
}

bool RegistryKeyHandle::Open(const char* keyPath) {
  hive_ = ReadRegistryHive();
  std::string path = FullKeyPath(keyPath);
  key_ = FindHiveKey(*hive_, path);
  // The root always exists; other keys exist when listed or above a listed key.
  open_ = key_ != nullptr || keyPath == nullptr || *keyPath == '\0' || HiveKeyExists(*hive_, path);
  if (!open_) hive_.reset();
  return open_;
}

bool RegistryKeyHandle::QueryValue(const char* valueName, uint32_t* type, void* data, std::size_t room,
                                   std::size_t* length) const {
  if (!open_ || key_ == nullptr) return false;
  const HiveValue* value = FindHiveValue(*key_, valueName != nullptr ? valueName : "");
  if (value == nullptr || value->data.size() > room) return false;
  if (!value->data.empty()) std::memcpy(data, value->data.data(), value->data.size());
  if (type != nullptr) *type = value->type;
  if (length != nullptr) *length = value->data.size();
  return true;
}

int WriteRegistryValue(const char* keyPath, const char* valueName, uint32_t type, std::string_view data,
                       std::string* errorText) {
  if (errorText != nullptr) errorText->clear();
  std::string path = RegistryStorePath();
  const char* name = valueName != nullptr ? valueName : "";
  auto fail = [&](int code) {
    if (errorText != nullptr) *errorText = SystemErrorText(code);
    return code;
  };

  TurnHeld turn;
  // The lock file stays beside the store; the store itself is replaced at
  // every write, so it cannot carry the lock. Only its owner may open it:
  // whoever can open it can hold the lock.
  std::string lockPath = path + ".lock";
  int lockFd = -1;
  if (int error = CurrentEnv().OpenLockFile(lockPath.c_str(), 0, &lockFd)) return fail(error);
  ScopedFd lock(lockFd);
  int locked = LockStore(path, lock.get(), &turn);
  if (locked == ETIMEDOUT) {
    ConsolePrint("The registry store %s stayed locked for %lld seconds; %s was not written.\n", path.c_str(),
                 static_cast<long long>(kRegistryLockWait.count()), name);
  }
  if (locked != 0) return fail(locked);

  // A store that exists but cannot be read, or whose bytes are not registry
  // text, is not overwritten.
  RegistryDocument document;
  if (int error = LoadDocument(path, &document, nullptr)) return fail(error);
  if (!document.understood) {
    ConsolePrint(
        "The registry store %s could not be read as registry text; it was left as it was "
        "and %s was not written.\n",
        path.c_str(), name);
    return fail(EILSEQ);
  }
  std::string text =
      SetRegistryTextValue(document, FullKeyPath(keyPath), HiveValue{name, type, std::string(data)});

  FileReplacement writer;
  if (int error = writer.Begin(path.c_str())) return fail(error);
  writer.Write(text);
  const int error = writer.Commit();
  // A rewrite in the same clock tick could reuse an inode; never trust the
  // cached copy across our own write.
  InvalidateCache();
  if (error != 0) return fail(error);
  return 0;
}

}  // namespace rurizuvod
