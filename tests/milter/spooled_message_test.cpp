// Spool files: private, exclusive, and gone when the message is done.
#include "milter/spooled_message.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace rurizuvod::milter {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::TempDir;

TEST(MilterSpool, WritesPrivateFilesAndRemovesThem) {
  TempDir temp;
  const std::string spool = temp.path() + "/spool";
  // The folder must end up with mode 0700, checked below after masking st_mode with 0777 to drop
  // the file-type bits.
  ASSERT_TRUE(MakeSpoolFolder(spool));
  ASSERT_TRUE(MakeSpoolFolder(spool));  // already there is fine
  struct stat info {};
  ASSERT_EQ(::stat(spool.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  {
    // Both messages exist only inside this block. The check after it expects both sets of files
    // gone, including those of the second message, which is never finished.
    auto first = SpooledMessage::Create(spool);
    auto second = SpooledMessage::Create(spool);
    ASSERT_TRUE(first && second);
    // Two messages in one folder must never share a file name.
    EXPECT_NE(first->messagePath(), second->messagePath());
    first->Append("Subject: a\r\n");
    first->Append("\r\nbody\r\n");
    // The message file holds the appended parts in order, and the envelope text goes to a separate
    // file beside it.
    ASSERT_TRUE(first->Finish("Sender=a@x.test\r\n"));
    EXPECT_EQ(ReadFile(first->messagePath()), "Subject: a\r\n\r\nbody\r\n");
    EXPECT_EQ(ReadFile(first->envelopePath()), "Sender=a@x.test\r\n");
    for (const std::string& path : {first->messagePath(), first->envelopePath()}) {
      ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
      EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
      EXPECT_EQ(fs::path(path).parent_path(), fs::path(spool));
    }
  }
  EXPECT_TRUE(fs::is_empty(spool));  // unfinished and finished messages both leave nothing
}

TEST(MilterSpool, RefusesWhatItCannotMake) {
  TempDir temp;
  const std::string file = temp.path() + "/plain";
  std::ofstream(file) << "x";
  // A regular file at the path is not accepted as a folder, and a missing parent folder is not
  // created.
  EXPECT_FALSE(MakeSpoolFolder(file));
  EXPECT_FALSE(MakeSpoolFolder(temp.path() + "/missing/spool"));
  EXPECT_EQ(SpooledMessage::Create(temp.path() + "/missing"), nullptr);
}

TEST(MilterSpool, NeverTakesOverAnEnvelopeFileThatIsThere) {
  TempDir temp;
  std::string stale;
  {
    auto message = SpooledMessage::Create(temp.path());
    ASSERT_TRUE(message);
    const std::string& path = message->messagePath();
    // The envelope path is the message path with its last four characters replaced by ".env".
    stale = path.substr(0, path.size() - 4) + ".env";
    std::ofstream(stale) << "someone else's";
    message->Append("Subject: a\r\n\r\n");
    // Finish must fail rather than write into the envelope file already there, which the check
    // after the block expects untouched.
    EXPECT_FALSE(message->Finish("Sender=a@x.test\r\n"));
  }
  EXPECT_EQ(ReadFile(stale), "someone else's");
}

}  // namespace
}  // namespace rurizuvod::milter
