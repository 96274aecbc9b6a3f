// Whole-file reads: the bytes as stored, the size cap, and the refusals.
#include "platform/files/whole_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(WholeFile, ReadsUpToTheCapAndRefusesTheRest) {
  TempDir dir;
  const std::string block(100 * 1024, 'b');  // more than one read
  WriteFile(dir.File("empty"), "");
  WriteFile(dir.File("block"), block);
  WriteFile(dir.File("nul"), std::string("a\0b\r\n", 5));
  struct Case {
    std::string path;
    std::size_t cap;
    int error;
    std::string bytes;
  };
  const Case cases[] = {
      {dir.File("empty"), 0, 0, ""},
      {dir.File("nul"), 5, 0, std::string("a\0b\r\n", 5)},
      {dir.File("nul"), 4, EFBIG, ""},
      {dir.File("block"), block.size(), 0, block},
      {dir.File("block"), block.size() - 1, EFBIG, ""},
      {dir.File("absent"), 10, ENOENT, ""},
      {dir.path(), 10, EISDIR, ""},
      {"/dev/zero", 1024, EFBIG, ""},  // no end: the cap stops it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " cap " + std::to_string(c.cap));
    std::string bytes = "stale";
    EXPECT_EQ(ReadWholeFile(c.path.c_str(), c.cap, &bytes), c.error);
    EXPECT_TRUE(bytes == c.bytes) << bytes.size();
  }
}

}  // namespace
}  // namespace rurizuvod
