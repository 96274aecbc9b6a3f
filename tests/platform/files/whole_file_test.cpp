// Whole-file reads: the bytes as stored, the size cap, and the refusals;
// the same read in pieces, and a taker that stops it.
#include "platform/files/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files/unique_fd.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ReadFile;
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

TEST(WholeFile, ReadsADescriptorInPiecesUntilTheEndOrTheTakerStops) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; bytes.size() < 300 * 1024; ++i) bytes += std::to_string(i) + '\n';  // several pieces
  WriteFile(dir.File("file"), bytes);
  WriteFile(dir.File("empty"), "");
  struct Case {
    std::string path;
    bool stop;  // the taker says EIO at the first piece
    int error;
  };
  const Case cases[] = {
      {dir.File("file"), false, 0},
      {dir.File("empty"), false, 0},
      {dir.File("file"), true, EIO},
      {dir.path(), false, EISDIR},  // a folder's read fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.stop ? " stopped" : ""));
    const UniqueFd fd(::open(c.path.c_str(), O_RDONLY));
    ASSERT_TRUE(fd.valid());
    std::string taken;
    std::size_t pieces = 0;
    const int error = ReadDescriptorInPieces(fd.get(), [&](std::string_view piece) {
      ++pieces;
      taken.append(piece);
      return c.stop ? EIO : 0;
    });
    EXPECT_EQ(error, c.error);
    if (c.error == 0) {
      EXPECT_TRUE(taken == ReadFile(c.path)) << taken.size();
    } else {
      EXPECT_LE(pieces, 1u);  // nothing read after the taker stopped it
    }
  }
}

}  // namespace
}  // namespace rurizuvod
