// Temporary files: made with their bytes (at once or piece by piece) and
// removed with their owner; one that cannot be made or written whole gives
// the system's error and leaves nothing behind.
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

// Writes `bytes` at once, or in pieces of `piece` bytes when not 0.
int Fill(TemporaryFile& file, const std::string& folder, std::string_view bytes, std::size_t piece) {
  if (piece == 0) return file.Create(folder, "spool.", bytes);
  if (int error = file.Open(folder, "spool.")) return error;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (int error = file.Append(bytes.substr(at, piece))) return error;
  }
  return file.Finish();
}

TEST(TemporaryFile, HoldsItsBytesPrivatelyAndGoesWithItsOwner) {
  for (std::size_t piece : {0, 4096, 70000}) {
    SCOPED_TRACE(piece);
    TempDir dir;
    const std::string bytes(200000, 'm');  // more than one write may take
    std::string path;
    {
      TemporaryFile file;
      ASSERT_EQ(Fill(file, dir.path(), bytes, piece), 0);
      path = file.path();
      EXPECT_EQ(path.rfind(dir.File("spool."), 0), 0u);
      EXPECT_TRUE(ReadFile(path) == bytes);
      struct stat info;
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{});
  }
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
    for (int occurrence : {1, 3}) {  // the third: a later piece
      SCOPED_TRACE(std::string(FileStepName(c.step)) + " " + std::to_string(c.error) + " at " +
                   std::to_string(occurrence));
      TempDir dir;
      FaultEnv env;
      env.FailAt(c.step, occurrence, c.error);
      ScopedEnv installed(env);
      TemporaryFile file;
      const bool fails = occurrence == 1 || c.step == FileStep::kWrite;
      EXPECT_EQ(Fill(file, dir.path(), "message bytes", occurrence == 1 ? 0 : 4), fails ? c.error : 0);
      EXPECT_EQ(file.path().empty(), fails);
      if (fails) {
        EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{});
      }
    }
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
