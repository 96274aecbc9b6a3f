// Spool files: private, exclusive, and gone when the message is done.
#include "hostkit/spooled_message.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostkit/spool_file.h"
#include "support/test_support.h"

namespace rurizuvod::hostkit {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

void ExpectPrivate(const std::string& path, const std::string& folder) {
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
  EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder));
}

TEST(SpooledMessage, WritesPrivateFilesAndRemovesThem) {
  TempDir temp;
  const std::string spool = temp.path() + "/spool";
  ASSERT_EQ(MakeSpoolFolder(spool), 0);
  ASSERT_EQ(MakeSpoolFolder(spool), 0);  // already there is fine
  struct stat info {};
  ASSERT_EQ(::stat(spool.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  {
    SpooledMessage first;
    SpooledMessage second;
    ASSERT_EQ(first.Create(spool), 0);
    ASSERT_EQ(second.Create(spool), 0);
    EXPECT_NE(first.messagePath(), second.messagePath());
    EXPECT_EQ(first.Append("Subject: a\r\n"), 0);
    EXPECT_EQ(first.Append("\r\nbody\r\n"), 0);
    ASSERT_EQ(first.Finish("Sender=a@x.test\r\n"), 0);
    EXPECT_EQ(ReadFile(first.messagePath()), "Subject: a\r\n\r\nbody\r\n");
    EXPECT_EQ(ReadFile(first.envelopePath()), "Sender=a@x.test\r\n");
    EXPECT_EQ(first.envelopePath(), first.messagePath().substr(0, first.messagePath().size() - 4) + ".env");
    ExpectPrivate(first.messagePath(), spool);
    ExpectPrivate(first.envelopePath(), spool);
    ExpectPrivate(second.messagePath(), spool);
  }
  EXPECT_TRUE(fs::is_empty(spool));  // unfinished and finished messages both leave nothing
}

TEST(SpooledMessage, RefusesWhatItCannotMake) {
  TempDir temp;
  const std::string file = temp.path() + "/plain";
  std::ofstream(file) << "x";
  EXPECT_EQ(MakeSpoolFolder(file), ENOTDIR);
  EXPECT_EQ(MakeSpoolFolder(temp.path() + "/missing/spool"), ENOENT);
  SpooledMessage message;
  EXPECT_EQ(message.Create(temp.path() + "/missing"), ENOENT);
}

TEST(SpooledMessage, NeverTakesOverAnEnvelopeFileThatIsThere) {
  TempDir temp;
  std::string stale;
  {
    SpooledMessage message;
    ASSERT_EQ(message.Create(temp.path()), 0);
    const std::string& path = message.messagePath();
    stale = path.substr(0, path.size() - 4) + ".env";
    std::ofstream(stale) << "someone else's";
    message.Append("Subject: a\r\n\r\n");
    EXPECT_EQ(message.Finish("Sender=a@x.test\r\n"), EEXIST);
    EXPECT_EQ(message.envelopePath(), "");
  }
  EXPECT_EQ(ReadFile(stale), "someone else's");
}

// Unnamed and in-memory spool files never show in the folder: the engine's
// paths reach them through the descriptors, and they go with the object.
TEST(SpooledMessage, UnnamedFilesLeaveNothingInTheFolder) {
  TempDir temp;
  ASSERT_EQ(SpoolNamingThatWorks(temp.path(), SpoolNaming::kUnnamed), SpoolNaming::kUnnamed);
  ASSERT_EQ(SpoolNamingThatWorks(temp.path(), SpoolNaming::kInMemory), SpoolNaming::kInMemory);
  for (const SpoolNaming naming : {SpoolNaming::kUnnamed, SpoolNaming::kInMemory}) {
    SpooledMessage message;
    ASSERT_EQ(message.Create(temp.path(), naming), 0);
    EXPECT_EQ(message.messagePath().rfind("/proc/self/fd/", 0), 0u);
    message.Append("Subject: a\r\n\r\nbody\r\n");
    ASSERT_EQ(message.Finish("Sender=a@x.test\r\n"), 0);
    EXPECT_EQ(message.envelopePath().rfind("/proc/self/fd/", 0), 0u);
    EXPECT_EQ(ReadFile(message.messagePath()), "Subject: a\r\n\r\nbody\r\n");
    EXPECT_EQ(ReadFile(message.envelopePath()), "Sender=a@x.test\r\n");
    EXPECT_TRUE(fs::is_empty(temp.path()));
  }
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

// A sweep removes what a stopped process left under the spool's names and
// nothing else; a link is removed, its target left alone.
TEST(SpooledMessage, SweepRemovesOnlyLeftSpoolFiles) {
  TempDir temp;
  const std::string spool = temp.path() + "/spool";
  OpenedFolder folder = OpenSpoolFolder(spool, true);
  ASSERT_EQ(folder.error, 0);
  for (const char* name : {"msg-abc123.eml", "msg-ZZZZZZ.env", "msg-abc12.eml", "msg-abc1234.eml",
                           "other.eml", "msg-abc123.emlx", "msg-ab_123.eml", ".msg-abc123.eml"}) {
    WriteFile(spool + "/" + name, "x");
  }
  WriteFile(temp.File("target"), "kept");
  ASSERT_EQ(::symlink(temp.File("target").c_str(), (spool + "/msg-link00.eml").c_str()), 0);
  int error = -1;
  EXPECT_EQ(SweepStaleSpoolFiles(folder.fd.get(), &error), 3);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(testing::FolderNames(spool),
            (std::vector<std::string>{".msg-abc123.eml", "msg-ab_123.eml", "msg-abc12.eml", "msg-abc123.emlx",
                                      "msg-abc1234.eml", "other.eml"}));
  EXPECT_EQ(ReadFile(temp.File("target")), "kept");
}

// With refuseLink the folder itself may not be a link: a root that hands it
// to another user must not hand over the link's target.
TEST(SpooledMessage, OpensTheSpoolFolderWithoutFollowingALink) {
  TempDir temp;
  const std::string real = temp.path() + "/real";
  const std::string link = temp.path() + "/link";
  ASSERT_EQ(MakeSpoolFolder(real), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  WriteFile(temp.File("plain"), "x");
  EXPECT_EQ(OpenSpoolFolder(link, true).error, ELOOP);
  EXPECT_EQ(OpenSpoolFolder(link, false).error, 0);
  EXPECT_EQ(OpenSpoolFolder(real, true).error, 0);
  EXPECT_EQ(OpenSpoolFolder(temp.File("plain"), true).error, ENOTDIR);
  EXPECT_EQ(OpenSpoolFolder(temp.path() + "/missing/spool", true).error, ENOENT);
  struct stat info {};
  ASSERT_EQ(::stat((temp.path() + "/made").c_str(), &info), -1);
  EXPECT_EQ(OpenSpoolFolder(temp.path() + "/made", true).error, 0);
  ASSERT_EQ(::stat((temp.path() + "/made").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Bytes that arrive in pieces of every size, buffered or written at once,
// come out in order for every kind of spool file, an in-memory one moving to
// its folder past its bound; what is read back after a rewind is what went in,
// and nothing stays when the object goes.
TEST(SpoolFile, KeepsEveryByteInOrderAndGoesAway) {
  const struct {
    const char* name;
    SpoolNaming naming;
    std::size_t size;
    bool namedInFolder;
    bool inMemoryAtTheEnd;
  } cases[] = {
      {"named", SpoolNaming::kNamed, 300 * 1024, true, false},
      {"unnamed", SpoolNaming::kUnnamed, 300 * 1024, false, false},
      {"in memory", SpoolNaming::kInMemory, 300 * 1024, false, true},
      {"in memory, past the bound", SpoolNaming::kInMemory, SpoolFile::kMemoryBound + 300 * 1024, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    std::string expected;
    for (int i = 0; expected.size() < c.size; ++i) expected += "line " + std::to_string(i) + "\r\n";
    WriteFile(temp.File("input"), expected);
    const std::string spoolFolder = temp.path() + "/spool";
    ASSERT_EQ(MakeSpoolFolder(spoolFolder), 0);
    std::string path;
    {
      SpoolFile spool;
      ASSERT_EQ(spool.Create(spoolFolder, "rurizuvod-pipe.", {}, c.naming), 0);
      EXPECT_EQ(spool.named(), c.namedInFolder);
      if (c.namedInFolder) {
        EXPECT_EQ(fs::path(spool.path()).filename().string().rfind("rurizuvod-pipe.", 0), 0u);
        ExpectPrivate(spool.path(), spoolFolder);
      }
      std::size_t at = 0;
      for (std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{70000}, std::size_t{5}}) {
        ASSERT_EQ(spool.Append(std::string_view(expected).substr(at, piece)), 0);
        at += piece;
      }
      const int input = ::open(temp.File("input").c_str(), O_RDONLY);
      ASSERT_GE(input, 0);
      ASSERT_EQ(::lseek(input, static_cast<off_t>(at), SEEK_SET), static_cast<off_t>(at));
      EXPECT_EQ(spool.Fill(input), 0);
      ::close(input);
      ASSERT_EQ(spool.Rewind(), 0);
      EXPECT_EQ(spool.inMemory(), c.inMemoryAtTheEnd);
      std::string back;
      char block[4096];
      for (long n; (n = ReadSome(spool.fd(), block, sizeof block)) > 0;)
        back.append(block, static_cast<std::size_t>(n));
      EXPECT_TRUE(back == expected);
      path = spool.path();
      EXPECT_TRUE(ReadFile(path) == expected);
      EXPECT_EQ(fs::is_empty(spoolFolder), !c.namedInFolder);
    }
    EXPECT_TRUE(fs::is_empty(spoolFolder));
  }
}

// An in-memory file goes on to the next message emptied: a short message
// after a long one reads back as itself alone, through its path and its
// descriptor, while the long one's file is the one taken again.
TEST(SpoolFile, AnInMemoryFileTakenAgainHoldsOnlyTheNewMessage) {
  TempDir temp;
  ASSERT_EQ(SpoolNamingThatWorks(temp.path(), SpoolNaming::kInMemory), SpoolNaming::kInMemory);
  int longOnes = -1;
  {
    SpoolFile first;
    ASSERT_EQ(first.Create(temp.path(), "m.", {}, SpoolNaming::kInMemory), 0);
    ASSERT_EQ(first.Append(std::string(200 * 1024, 'x')), 0);
    ASSERT_EQ(first.Complete(), 0);
    longOnes = first.fd();
  }
  const std::string message = "Subject: short\r\n\r\nbody\r\n";
  SpoolFile second;
  ASSERT_EQ(second.Create(temp.path(), "m.", {}, SpoolNaming::kInMemory), 0);
  EXPECT_EQ(second.fd(), longOnes);
  ASSERT_EQ(second.Append(message), 0);
  ASSERT_EQ(second.Rewind(), 0);
  EXPECT_EQ(ReadFile(second.path()), message);
  char block[64];
  EXPECT_EQ(ReadSome(second.fd(), block, sizeof block), static_cast<long>(message.size()));
}

// A write that fails is kept: every later append and the close report it.
TEST(SpoolFile, AFailedWriteIsReportedToTheEnd) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir temp;
  SpoolFile spool;
  ASSERT_EQ(spool.Create(temp.path(), "s."), 0);
  // Point the spool's descriptor at a device that is always full.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ASSERT_GE(::dup2(full, spool.fd()), 0);
  ::close(full);
  EXPECT_EQ(spool.Append(std::string(100 * 1024, 'x')), ENOSPC);
  EXPECT_EQ(spool.Append("more"), ENOSPC);
  EXPECT_EQ(spool.Close(), ENOSPC);
}

}  // namespace
}  // namespace rurizuvod::hostkit
