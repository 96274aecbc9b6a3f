// Recursive, robust POSIX mutexes, private or named in POSIX shared memory.
#include "platform/process/system_mutex.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/files/unique_fd.h"

namespace rurizuvod {
namespace {

// Set in a named block once its mutex is initialised; an opener waits for it,
// so it never uses a mutex that its creator is still setting up.
constexpr uint32_t kBlockReady = 0x52555a4d;

// What a named mutex's shared memory holds.
struct SharedBlock {
  std::atomic<uint32_t> ready;
  pthread_mutex_t mutex;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the ready flag is shared between processes");

// How long an opener waits for a creator that is still setting a block up.
constexpr int kSetupWaitSteps = 2000;
constexpr long kSetupStepNanos = 1000000;  // 1 ms

void PauseForSetup() {
  struct timespec step = {0, kSetupStepNanos};
  ::nanosleep(&step, nullptr);
}

bool InitialiseMutex(pthread_mutex_t* mutex, bool shared) {
  pthread_mutexattr_t attributes;
  if (::pthread_mutexattr_init(&attributes) != 0) return false;
  bool ok = ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
            ::pthread_mutexattr_setpshared(&attributes,
                                           shared ? PTHREAD_PROCESS_SHARED : PTHREAD_PROCESS_PRIVATE) == 0 &&
            ::pthread_mutex_init(mutex, &attributes) == 0;
  ::pthread_mutexattr_destroy(&attributes);
  return ok;
}

// The shared-memory name of a mutex name: a leading '/', then the name with
// '%' and '/' written as %25 and %2F, so that distinct names stay distinct.
bool SharedMemoryName(const char* name, std::string* out) {
  if (name == nullptr || name[0] == '\0') return false;
  out->clear();
  out->push_back('/');  // push_back: g++ 12 -O3 misreads assign("/") as overlapping
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '%') {
      out->append("%25");
    } else if (*p == '/') {
      out->append("%2F");
    } else {
      out->push_back(*p);
    }
  }
  return out->size() - 1 <= NAME_MAX;
}

}  // namespace

struct SystemMutex::Storage {
  Storage() = default;
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  ~Storage() {
    // A private mutex dies with its owner object; a named one stays in shared
    // memory for the other processes and is only unmapped here.
    if (ownMutex != nullptr) ::pthread_mutex_destroy(ownMutex.get());
    if (shared != nullptr) ::munmap(shared, sizeof(SharedBlock));
  }

  pthread_mutex_t* mutex = nullptr;
  std::unique_ptr<pthread_mutex_t> ownMutex;
  SharedBlock* shared = nullptr;
};

SystemMutex::SystemMutex(ConstructionKey, std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}

SystemMutex::~SystemMutex() = default;

std::unique_ptr<SystemMutex> SystemMutex::CreatePrivate() {
  auto storage = std::make_unique<Storage>();
  auto mutex = std::make_unique<pthread_mutex_t>();
  if (!InitialiseMutex(mutex.get(), false)) return nullptr;
  storage->mutex = mutex.get();
  storage->ownMutex = std::move(mutex);
  return std::make_unique<SystemMutex>(ConstructionKey{}, std::move(storage));
}

std::unique_ptr<SystemMutex> SystemMutex::OpenOrCreateNamed(const char* name) {
  std::string shmName;
  if (!SharedMemoryName(name, &shmName)) return nullptr;

  // Open an existing block; when there is none, create it. A creation that
  // loses a race to another process falls back to opening the winner's block.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0);
    bool created = false;
    if (fd < 0) {
      if (errno != ENOENT) return nullptr;
      fd = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return nullptr;
      }
      created = true;
      if (::ftruncate(fd, sizeof(SharedBlock)) != 0) {
        ::close(fd);
        ::shm_unlink(shmName.c_str());
        return nullptr;
      }
    }
    UniqueFd closer(fd);

    if (!created) {
      // The creator may not have sized the block yet.
      struct stat info;
      int step = 0;
      while (::fstat(fd, &info) == 0 && info.st_size == 0 && step++ < kSetupWaitSteps) {
        PauseForSetup();
      }
      if (::fstat(fd, &info) != 0 || info.st_size != static_cast<off_t>(sizeof(SharedBlock))) {
        return nullptr;
      }
    }

    void* address = ::mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
      if (created) ::shm_unlink(shmName.c_str());
      return nullptr;
    }
    auto storage = std::make_unique<Storage>();
    storage->shared = static_cast<SharedBlock*>(address);
    SharedBlock* block = storage->shared;

    if (created) {
      // ftruncate filled the block with zeros: the ready flag reads 0 until
      // the mutex is set up.
      if (!InitialiseMutex(&block->mutex, true)) {
        ::shm_unlink(shmName.c_str());
        return nullptr;
      }
      block->ready.store(kBlockReady, std::memory_order_release);
    } else {
      int step = 0;
      while (block->ready.load(std::memory_order_acquire) != kBlockReady) {
        if (step++ >= kSetupWaitSteps) return nullptr;
        PauseForSetup();
      }
    }
    storage->mutex = &block->mutex;
    return std::make_unique<SystemMutex>(ConstructionKey{}, std::move(storage));
  }
  return nullptr;
}

int32_t SystemMutex::Wait(int32_t milliseconds) {
  pthread_mutex_t* mutex = storage_->mutex;
  int rc;
  if (milliseconds == kWaitForever) {
    rc = ::pthread_mutex_lock(mutex);
  } else {
    // Any other value counts as unsigned milliseconds, as the original
    // 32-bit wait times do.
    uint32_t wait = static_cast<uint32_t>(milliseconds);
    struct timespec deadline;
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(wait / 1000);
    deadline.tv_nsec += static_cast<long>(wait % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    rc = ::pthread_mutex_timedlock(mutex, &deadline);
  }
  switch (rc) {
    case 0:
      return kWaitAcquired;
    case ETIMEDOUT:
      return kWaitTimedOut;
    case EOWNERDEAD:
      // The caller now owns a mutex whose last owner died holding it; mark it
      // usable again so that later waits succeed normally.
      if (::pthread_mutex_consistent(mutex) == 0) return kWaitAbandoned;
      ::pthread_mutex_unlock(mutex);
      return kWaitFailed;
    default:
      return kWaitFailed;
  }
}

bool SystemMutex::Release() { return ::pthread_mutex_unlock(storage_->mutex) == 0; }

bool RemoveSystemMutexName(const char* name) {
  std::string shmName;
  if (!SharedMemoryName(name, &shmName)) return false;
  return ::shm_unlink(shmName.c_str()) == 0;
}

}  // namespace rurizuvod
