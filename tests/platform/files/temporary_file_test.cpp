// Temporary files: made with their bytes and removed with their owner; one
// that cannot be made or written whole gives the system's error and leaves
// nothing behind.
#include "platform/files/temporary_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files/env.h"
#include "support/fault_env.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::FaultEnv;
using testing::FileStep;
using testing::FolderNames;
using testing::ReadFile;
using testing::TempDir;

TEST(TemporaryFile, HoldsItsBytesPrivatelyAndGoesWithItsOwner) {
  TempDir dir;
  const std::string bytes(200000, 'm');  // more than one write may take
  std::string path;
  {
    TemporaryFile file;
    ASSERT_EQ(file.Create(dir.path(), "spool.", bytes), 0);
    path = file.path();
    EXPECT_EQ(path.rfind(dir.File("spool."), 0), 0u);
    EXPECT_TRUE(ReadFile(path) == bytes);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{});
}

TEST(TemporaryFile, AFileThatCannotBeMadeOrWrittenLeavesNothing) {
  struct Case {
    FileStep step;
    int error;
  };
  const Case cases[] = {{FileStep::kCreateTemporary, ENOSPC},
                        {FileStep::kCreateTemporary, EACCES},
                        {FileStep::kCreateTemporary, EMFILE},
                        {FileStep::kWrite, ENOSPC},
                        {FileStep::kWrite, EIO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FileStepName(c.step)) + " " + std::to_string(c.error));
    TempDir dir;
    FaultEnv env;
    env.FailAt(c.step, 1, c.error);
    ScopedEnv installed(env);
    TemporaryFile file;
    EXPECT_EQ(file.Create(dir.path(), "spool.", "message bytes"), c.error);
    EXPECT_EQ(file.path(), "");
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{});
  }
}

// A folder that is not there fails as the system says, with nothing made.
TEST(TemporaryFile, AMissingFolderGivesTheSystemError) {
  TempDir dir;
  TemporaryFile file;
  EXPECT_EQ(file.Create(dir.File("missing"), "spool.", "x"), ENOENT);
  EXPECT_EQ(file.path(), "");
}

}  // namespace
}  // namespace rurizuvod
