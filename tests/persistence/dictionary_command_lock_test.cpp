// The lock a command holds on its dictionary under file faults: a lock held
// elsewhere is waited for (and said so); a lock file that cannot be made or
// locked lets the command go on without waiting.
#include "persistence/dictionary_command_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files/env.h"
#include "platform/output/console.h"
#include "support/fault_env.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::FaultEnv;
using testing::FileExists;
using testing::FileStep;
using testing::TempDir;

TEST(DictionaryCommandLock, AFailingLockFileLetsTheCommandGoOnWithoutWaiting) {
  struct Case {
    FileStep step;
    int error;
    int lockCalls;
    bool waits;  // the line is printed and the lock taken waiting
  };
  const Case cases[] = {{FileStep::kOpenLockFile, EACCES, 0, false},
                        {FileStep::kOpenLockFile, ENOSPC, 0, false},
                        {FileStep::kLock, ENOLCK, 1, false},
                        {FileStep::kLock, EWOULDBLOCK, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FileStepName(c.step)) + " " + std::to_string(c.error));
    TempDir dir;
    const std::string path = dir.File("dict.tab");
    FaultEnv env;
    env.FailAt(c.step, 1, c.error);
    ConsoleCapture capture;
    {
      ScopedEnv installed(env);
      DictionaryCommandLock lock(path.c_str());
    }
    EXPECT_EQ(env.Calls(FileStep::kLock), c.lockCalls);
    EXPECT_EQ(capture.Take(),
              c.waits ? "Waiting for another command to finish with dictionary " + path + "\n" : "");
    EXPECT_EQ(FileExists(path + ".lock"), c.step != FileStep::kOpenLockFile);
  }
}

}  // namespace
}  // namespace rurizuvod
