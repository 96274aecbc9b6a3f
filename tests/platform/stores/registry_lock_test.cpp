// The registry store's lock file: who may open it, and a writer that gives up
// when someone else holds the lock too long instead of waiting for ever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "platform/output/console.h"
#include "platform/stores/registry_store.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ReadFile;
using testing::ScopedRegistry;

const std::string kDword1("\x01\0\0\0", 4);
const std::string kStore = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"V\"=dword:00000000\r\n\r\n";

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(RegistryLock, LockFileIsOpenOnlyToItsOwner) {
  const struct {
    const char* what;
    mode_t existing;  // 0: no lock file yet
    mode_t expected;
  } cases[] = {
      {"created for its owner only", 0, 0600},
      {"an existing wider one still works", 0666, 0666},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedRegistry registry;
    const std::string lockPath = registry.path() + ".lock";
    mode_t saved = ::umask(0);  // the mode asked for shows through unmasked
    if (c.existing != 0) {
      int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, c.existing);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    EXPECT_EQ(WriteRegistryValue("K", "V", kRegDword, kDword1, nullptr), 0);
    ::umask(saved);
    EXPECT_EQ(ModeOf(lockPath), c.expected);
  }
}

// Holds the store's lock through its own open file description until the
// returned function is called.
using Release = std::function<void()>;

Release HoldInThisProcess(const std::string& lockPath) {
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_EQ(::flock(fd, LOCK_EX), 0);
  return [fd] { ::close(fd); };
}

Release HoldInAnotherProcess(const std::string& lockPath) {
  int ready[2];
  int done[2];
  EXPECT_EQ(::pipe(ready), 0);
  EXPECT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::read(done[0], &byte, 1);  // returns when the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  return [child, done1 = done[1]] {
    ::close(done1);
    int status = 0;
    ::waitpid(child, &status, 0);
  };
}

TEST(RegistryLock, WriterGivesUpWhileTheLockIsHeld) {
  const struct {
    const char* what;
    Release (*hold)(const std::string&);
  } cases[] = {
      {"another open file description", HoldInThisProcess},
      {"another process", HoldInAnotherProcess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedRegistry registry;
    registry.Write(kStore);
    Release release = c.hold(registry.path() + ".lock");

    ConsoleCapture console;
    std::string error;
    EXPECT_EQ(WriteRegistryValue("K", "V", kRegDword, kDword1, &error), ETIMEDOUT);
    EXPECT_EQ(error, std::strerror(ETIMEDOUT));
    EXPECT_EQ(console.Take(),
              "The registry store " + registry.path() + " stayed locked for 3 seconds; V was not written.\n");
    EXPECT_EQ(ReadFile(registry.path()), kStore);

    release();
    EXPECT_EQ(WriteRegistryValue("K", "V", kRegDword, kDword1, nullptr), 0);
    EXPECT_EQ(console.Take(), "");
    EXPECT_NE(ReadFile(registry.path()), kStore);
  }
}

// A lock held by a writer that keeps changing the store is busy, not stuck:
// the wait goes on past kRegistryLockWait and the write lands afterwards.
TEST(RegistryLock, WriterWaitsForAHolderThatKeepsWriting) {
  ScopedRegistry registry;
  registry.Write(kStore);
  const std::string lockPath = registry.path() + ".lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    // Twice the wait, rewriting the store every tenth of a second.
    const int rounds = static_cast<int>(kRegistryLockWait.count()) * 20;
    for (int i = 0; i < rounds; ++i) {
      testing::WriteFile(registry.path(), kStore + "; round " + std::to_string(i) + "\r\n");
      ::usleep(100 * 1000);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  ConsoleCapture console;
  EXPECT_EQ(WriteRegistryValue("K", "V", kRegDword, kDword1, nullptr), 0);
  EXPECT_EQ(console.Take(), "");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(ReadFile(registry.path()).find("\"V\"=dword:00000001\r\n"), std::string::npos);
}

}  // namespace
}  // namespace rurizuvod
