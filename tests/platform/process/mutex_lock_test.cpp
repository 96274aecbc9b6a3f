#include "platform/process/mutex_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/process/mutex.h"
#include "platform/process/system_mutex.h"

namespace rurizuvod {
namespace {

// A lock whose waits give scripted results, counting its calls.
class ScriptedLock : public IMutexLock<int> {
 public:
  ScriptedLock(int32_t lockResult, bool unlockWorks)
      : IMutexLock<int>(7, kWaitForever), lockResult_(lockResult), unlockWorks_(unlockWorks) {}
  ~ScriptedLock() override { Release(); }
  int32_t Lock() override {
    ++locks;
    return lockResult_;
  }
  bool Unlock() override {
    ++unlocks;
    return unlockWorks_;
  }
  int locks = 0;
  int unlocks = 0;

 private:
  int32_t lockResult_;
  bool unlockWorks_;
};

TEST(IMutexLock, StatesFollowTheWaitResult) {
  struct Case {
    int32_t lockResult;
    bool acquired;       // what Acquire answers
    int unlocks;         // unlocks made by Release
    int32_t finalState;  // state after Release
  };
  const Case cases[] = {
      {kWaitAcquired, true, 1, kLockReleased},
      {kWaitTimedOut, false, 0, kLockTimedOut},
      // The abandoned mutex was handed to this lock: not "held", but given back.
      {kWaitAbandoned, false, 1, kLockReleased},
      {kWaitFailed, false, 0, kLockFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lockResult);
    ScriptedLock lock(c.lockResult, true);
    EXPECT_EQ(lock.state(), kLockNotTried);
    EXPECT_EQ(lock.Acquire(), c.acquired);
    EXPECT_EQ(lock.state(), c.lockResult);
    EXPECT_EQ(lock.IsHeld(), c.acquired);
    // A lock that owns the mutex never takes it twice.
    lock.Acquire();
    EXPECT_EQ(lock.locks, c.lockResult == kWaitAcquired || c.lockResult == kWaitAbandoned ? 1 : 2);
    EXPECT_TRUE(lock.Release());
    EXPECT_EQ(lock.unlocks, c.unlocks);
    EXPECT_EQ(lock.state(), c.finalState);
  }
}

TEST(IMutexLock, FailedUnlockKeepsTheLockHeld) {
  ScriptedLock lock(kWaitAcquired, false);
  ASSERT_TRUE(lock.Acquire());
  EXPECT_FALSE(lock.Release());
  EXPECT_EQ(lock.state(), kLockAcquired);
}

TEST(MutexLock, WithoutAHandleFailsAtOnceAndReleasesNothing) {
  MutexLock lock(nullptr, kWaitForever, true);
  EXPECT_EQ(lock.state(), kLockFailed);
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(lock.Release());
  EXPECT_EQ(lock.state(), kLockFailed);

  MutexLock later(nullptr, 10, false);
  EXPECT_EQ(later.state(), kLockNotTried);
}

// Holds a mutex on another thread until told to let go.
class Holder {
 public:
  explicit Holder(const Mutex& mutex)
      : thread_([this, &mutex] {
          MutexLock lock(mutex, kWaitForever, true);
          std::unique_lock<std::mutex> guard(m_);
          held_ = lock.IsHeld();
          taken_ = true;
          changed_.notify_all();
          changed_.wait(guard, [this] { return letGo_; });
        }) {
    std::unique_lock<std::mutex> guard(m_);
    changed_.wait(guard, [this] { return taken_; });
  }
  ~Holder() { LetGo(); }
  bool held() const { return held_; }
  void LetGo() {
    {
      std::lock_guard<std::mutex> guard(m_);
      letGo_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  bool taken_ = false;
  bool held_ = false;
  bool letGo_ = false;
  std::thread thread_;
};

TEST(MutexLock, TimesOutWhileAnotherThreadHoldsTheMutex) {
  Mutex mutex;
  ASSERT_NE(mutex.handle(), nullptr);
  Holder holder(mutex);
  ASSERT_TRUE(holder.held());
  {
    MutexLock lock(mutex, 50, true);
    EXPECT_EQ(lock.state(), kLockTimedOut);
    EXPECT_FALSE(lock.IsHeld());
  }
  // The timed-out lock gave nothing back: the holder still has the mutex.
  EXPECT_EQ(MutexLock(mutex, 0, true).state(), kLockTimedOut);
  holder.LetGo();
  MutexLock lock(mutex, 0, true);
  EXPECT_EQ(lock.state(), kLockAcquired);
}

TEST(MutexLock, TheOwnerMayTakeTheMutexAgain) {
  Mutex mutex;
  MutexLock outer(mutex, kWaitForever, true);
  {
    MutexLock inner(mutex, 0, true);
    EXPECT_EQ(inner.state(), kLockAcquired);
  }
  // One release per take: the outer lock still keeps other threads out.
  int32_t other = kLockNotTried;
  std::thread([&] { other = MutexLock(mutex, 0, true).state(); }).join();
  EXPECT_EQ(other, kLockTimedOut);
  outer.Release();
  std::thread([&] { other = MutexLock(mutex, 0, true).state(); }).join();
  EXPECT_EQ(other, kLockAcquired);
}

// A name of this test's own, removed from shared memory at the end.
class ScopedMutexName {
 public:
  explicit ScopedMutexName(const std::string& tag)
      : name_("rurizuvod-test/" + tag + "-" + std::to_string(::getpid())) {
    RemoveSystemMutexName(name_.c_str());
  }
  ~ScopedMutexName() { RemoveSystemMutexName(name_.c_str()); }
  const char* c_str() const { return name_.c_str(); }

 private:
  std::string name_;
};

// Runs body in a child process and gives its exit status.
template <typename Body>
int InChild(Body body) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MutexLock, NamedMutexIsSharedBetweenProcesses) {
  ScopedMutexName name("shared");
  ScopedMutexName otherName("other");
  auto tryInChild = [](const char* mutexName) {
    return InChild([mutexName] {
      Mutex mutex(mutexName);
      return static_cast<int>(MutexLock(mutex, 0, true).state());
    });
  };
  Mutex mutex(name.c_str());
  ASSERT_NE(mutex.handle(), nullptr);
  {
    MutexLock lock(mutex, kWaitForever, true);
    ASSERT_TRUE(lock.IsHeld());
    EXPECT_EQ(tryInChild(name.c_str()), kLockTimedOut);
    EXPECT_EQ(tryInChild(otherName.c_str()), kLockAcquired);
  }
  EXPECT_EQ(tryInChild(name.c_str()), kLockAcquired);
}

TEST(MutexLock, AbandonedMutexIsHandedOverAndGivenBack) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer does not see a robust mutex handed over with EOWNERDEAD
  // as taken, and reports its release as wrong.
  GTEST_SKIP();
#endif
  ScopedMutexName name("abandoned");
  // The child takes the mutex and ends without giving it back.
  ASSERT_EQ(InChild([&name] {
              Mutex mutex(name.c_str());
              MutexLock lock(mutex, kWaitForever, true);
              ::_exit(lock.IsHeld() ? 0 : 1);
              return 1;
            }),
            0);
  Mutex mutex(name.c_str());
  {
    MutexLock lock(mutex, 1000, true);
    EXPECT_EQ(lock.state(), kLockAbandoned);
    EXPECT_FALSE(lock.IsHeld());
  }
  // The lock's end gave the mutex back, and it works normally again.
  int32_t other = kLockNotTried;
  std::thread([&] { other = MutexLock(mutex, 0, true).state(); }).join();
  EXPECT_EQ(other, kLockAcquired);
}

TEST(Mutex, NamesThatCannotBeUsedLeaveNoHandle) {
  // Names longer than shared memory allows.
  Mutex tooLong(std::string(300, 'n').c_str());
  EXPECT_EQ(tooLong.handle(), nullptr);
  EXPECT_EQ(MutexLock(tooLong, kWaitForever, true).state(), kLockFailed);
  // An empty name makes a private mutex.
  Mutex unnamed("");
  EXPECT_EQ(MutexLock(unnamed, 0, true).state(), kLockAcquired);
}

}  // namespace
}  // namespace rurizuvod
