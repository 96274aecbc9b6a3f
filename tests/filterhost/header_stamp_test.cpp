#include "filterhost/header_stamp.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/limits.h"
#include "platform/files/env.h"
#include "platform/output/console.h"
#include "support/fault_env.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::FileExists;
using testing::FolderNames;
using testing::MakeFolder;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kHeader = "X-QV-Bayesian";
constexpr const char* kInputError2 = "Error: Could not open message file for input. Error Code: 2\r\n";
constexpr const char* kReplaceError =
    "Could not remove original copy of message file. Check if file has readonly set or if "
    "there are permissions issues\r\n";

struct Stamped {
  int32_t result;
  std::string out;
};

Stamped Stamp(const std::string& path, const char* name, const char* value, int32_t create) {
  ConsoleCapture capture;
  int32_t result = StampHeader(path.c_str(), name, value, create);
  return {result, capture.Take()};
}

TEST(StampHeader, PutsTheHeaderLineInPlace) {
  const std::string longValue(3000, 'v');
  const std::string pad(2047 - 7, 'p');  // "X-Pad: " + pad is one whole piece
  struct Case {
    const char* what;
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"old header in small letters", kHeader,
       "From: a\r\nx-qv-bayesian: 0.100000\r\nSubject: s\r\n\r\nbody\r\nx-qv-bayesian: 1\r\n",
       "From: a\r\nX-QV-Bayesian: 0.9\r\nSubject: s\r\n\r\nbody\r\nx-qv-bayesian: 1\r\n"},
      {"no such header", kHeader, "From: a\r\nX-QV-Bayesian-Old: 1\r\n\r\nbody\r\n",
       "From: a\r\nX-QV-Bayesian-Old: 1\r\nX-QV-Bayesian: 0.9\r\n\r\nbody\r\n"},
      {"no empty line", kHeader, "From: a\r\nSubject: s\r\n",
       "From: a\r\nSubject: s\r\nX-QV-Bayesian: 0.9\r\n"},
      {"empty file", kHeader, "", "X-QV-Bayesian: 0.9\r\n"},
      {"header twice", kHeader, "X-QV-Bayesian: 1\r\nFrom: a\r\nX-QV-BAYESIAN: 2\r\n\r\nb",
       "X-QV-Bayesian: 0.9\r\nFrom: a\r\nX-QV-Bayesian: 0.9\r\n\r\nb"},
      {"continuation lines stay", kHeader, "X-QV-Bayesian: 1\r\n\tmore\r\n\r\n",
       "X-QV-Bayesian: 0.9\r\n\tmore\r\n\r\n"},
      {"name holding ':'", "X-QV-Bayesian:", "X-QV-Bayesian: 1\r\nX-QV-BayesianX: 2\r\n\r\n",
       "X-QV-Bayesian:: 0.9\r\nX-QV-BayesianX: 2\r\n\r\n"},
      {"bare line feeds", kHeader, "From: a\nSubject: s\n\nbody\n",
       "From: a\nSubject: s\nX-QV-Bayesian: 0.9\r\n\nbody\n"},
      {"NUL bytes pass", kHeader, std::string("A: \0b\r\n\r\n\0\0x", 11),
       std::string("A: \0b\r\nX-QV-Bayesian: 0.9\r\n\r\n\0\0x", 31)},
      {"long header line", kHeader, "X-Long: " + longValue + "\r\n\r\nbody",
       "X-Long: " + longValue + "\r\nX-QV-Bayesian: 0.9\r\n\r\nbody"},
      // A line that fills a whole piece: its line end is no empty line.
      {"line of one full piece", kHeader, "X-Pad: " + pad + "\r\nSubject: s\r\n\r\nbody",
       "X-Pad: " + pad + "\r\nSubject: s\r\nX-QV-Bayesian: 0.9\r\n\r\nbody"},
      // An old header longer than a piece goes as a whole.
      {"long old header", kHeader, "x-qv-bayesian: " + longValue + "\r\nFrom: a\r\n\r\n",
       "X-QV-Bayesian: 0.9\r\nFrom: a\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path = dir.File("msg.eml");
    WriteFile(path, c.input);
    Stamped stamped = Stamp(path, c.name, "0.9", 0);
    EXPECT_EQ(stamped.result, 1);
    EXPECT_EQ(stamped.out, "");
    EXPECT_EQ(ReadFile(path), c.expected);
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"msg.eml"});
  }
}

TEST(StampHeader, KeepsTheMessageFilesPermissions) {
  TempDir dir;
  std::string path = dir.File("msg.eml");
  WriteFile(path, "From: a\r\n\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  EXPECT_EQ(Stamp(path, kHeader, "0.5", 0).result, 1);
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(StampHeader, MissingMessageFile) {
  TempDir dir;
  std::string path = dir.File("msg.eml");
  Stamped refused = Stamp(path, kHeader, "0.5", 0);
  EXPECT_EQ(refused.result, 0);
  EXPECT_EQ(refused.out, kInputError2);
  EXPECT_FALSE(FileExists(path));

  Stamped created = Stamp(path, kHeader, "0.5", 1);
  EXPECT_EQ(created.result, 1);
  EXPECT_EQ(created.out, "");
  EXPECT_EQ(ReadFile(path), "X-QV-Bayesian: 0.5\r\n");

  // Creation that fails reports the missing file.
  Stamped noFolder = Stamp(dir.File("none/msg.eml"), kHeader, "0.5", 1);
  EXPECT_EQ(noFolder.result, 0);
  EXPECT_EQ(noFolder.out, kInputError2);

  // A dangling link is not followed to create its target.
  std::string target = dir.File("target");
  ASSERT_EQ(::symlink(target.c_str(), dir.File("link.eml").c_str()), 0);
  EXPECT_EQ(Stamp(dir.File("link.eml"), kHeader, "0.5", 1).result, 0);
  EXPECT_FALSE(FileExists(target));
}

// Regular files (not links) anywhere under folder, by path relative to it.
std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink())
      files.push_back(entry.path().lexically_relative(folder).string());
  }
  return files;
}

// The copy's name starts with "_" put after the path's last '/' or '\\'.
// Whatever already holds that name (a folder here) is left alone: the copy
// is made under a name of its own, and gone once the message is stamped.
TEST(StampHeader, CopyGoesBesideTheMessage) {
  struct Case {
    const char* folder;  // made inside the temporary folder first, or ""
    const char* message;
    const char* copy;
  };
  const Case cases[] = {
      {"", "a.msg", "_a.msg"},
      {"", "q\\a.msg", "q\\_a.msg"},
      {"q\\r", "q\\r/a.msg", "q\\r/_a.msg"},
      {"q", "q/r\\a.msg", "q/r\\_a.msg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FixedText<kPathSize> prefix;
    ASSERT_TRUE(StampCopyPrefix(c.message, &prefix));
    EXPECT_STREQ(prefix.c_str(), c.copy);

    TempDir dir;
    if (c.folder[0] != '\0') MakeFolder(dir.File(c.folder));
    WriteFile(dir.File(c.message), "From: a\r\n\r\nbody\r\n");
    MakeFolder(dir.File(c.copy));
    Stamped stamped = Stamp(dir.File(c.message), kHeader, "0.5", 0);
    EXPECT_EQ(stamped.result, 1);
    EXPECT_EQ(stamped.out, "");
    EXPECT_EQ(ReadFile(dir.File(c.message)), "From: a\r\nX-QV-Bayesian: 0.5\r\n\r\nbody\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File(c.copy)));
    EXPECT_EQ(FilesUnder(dir.path()), std::vector<std::string>{c.message});
  }
}

TEST(StampHeader, BareFileNameUsesTheCurrentFolder) {
  TempDir dir;
  WriteFile(dir.File("a.msg"), "From: a\r\n\r\n");
  WriteFile(dir.File("_a.msg"), "not ours");
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  Stamped stamped = Stamp("a.msg", kHeader, "0.5", 0);
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(stamped.result, 1);
  EXPECT_EQ(stamped.out, "");
  EXPECT_EQ(ReadFile(dir.File("a.msg")), "From: a\r\nX-QV-Bayesian: 0.5\r\n\r\n");
  // A file that merely carries the copy's old name is never removed.
  EXPECT_EQ(ReadFile(dir.File("_a.msg")), "not ours");
  EXPECT_EQ(FilesUnder(dir.path()).size(), 2u);
}

TEST(StampHeader, CopyNameHeldByALinkIsNotFollowed) {
  TempDir dir;
  std::string path = dir.File("a.msg");
  WriteFile(path, "From: a\r\n\r\n");
  WriteFile(dir.File("elsewhere"), "keep");
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("_a.msg").c_str()), 0);
  Stamped stamped = Stamp(path, kHeader, "0.5", 0);
  EXPECT_EQ(stamped.result, 1);
  EXPECT_EQ(stamped.out, "");
  EXPECT_EQ(ReadFile(dir.File("elsewhere")), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("_a.msg")));
  EXPECT_EQ(ReadFile(path), "From: a\r\nX-QV-Bayesian: 0.5\r\n\r\n");
}

// A message path that is a link, directly or through another link, gets its
// target stamped; the links stay links and nothing is left beside either.
TEST(StampHeader, LinkedMessageStampsItsTarget) {
  const std::string original = "From: a\r\n\r\nbody\r\n";
  const std::string stampedText = "From: a\r\nX-QV-Bayesian: 0.5\r\n\r\nbody\r\n";
  for (bool viaSecondLink : {false, true}) {
    SCOPED_TRACE(viaSecondLink ? "link to a link" : "link");
    TempDir dir;
    MakeFolder(dir.File("store"));
    MakeFolder(dir.File("spool"));
    const std::string target = dir.File("store/a.msg");
    WriteFile(target, original);
    std::string firstLink = target;
    if (viaSecondLink) {
      firstLink = dir.File("store/b.msg");
      ASSERT_EQ(::symlink(target.c_str(), firstLink.c_str()), 0);
    }
    const std::string link = dir.File("spool/a.msg");
    ASSERT_EQ(::symlink(firstLink.c_str(), link.c_str()), 0);
    testing::FaultEnv env;  // counts the file operations
    Stamped stamped;
    {
      ScopedEnv installed(env);
      stamped = Stamp(link, kHeader, "0.5", 0);
    }
    // Each link is read once, and the copy is made once under its own name:
    // nothing reserved first, removed, and made again.
    EXPECT_EQ(env.Calls(testing::FileStep::kReadLink), viaSecondLink ? 2 : 1);
    EXPECT_EQ(env.Calls(testing::FileStep::kCreate), 1);
    EXPECT_EQ(env.Calls(testing::FileStep::kUnlink), 0);
    EXPECT_EQ(stamped.result, 1);
    EXPECT_EQ(stamped.out, "");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), stampedText);
    EXPECT_EQ(FilesUnder(dir.path()), std::vector<std::string>{"store/a.msg"});
  }
}

TEST(StampHeader, PathsPastTheLimitAreRefused) {
  TempDir dir;
  // Folders nested until a message path of exactly 1023 bytes: it can be
  // read, but its copy's path would be 1024 bytes long.
  std::string folder = dir.path();
  while (folder.size() < 1023 - 220) folder += "/" + std::string(200, 'd');
  MakeFolder(folder);
  std::string path = folder + "/" + std::string(1023 - folder.size() - 1, 'm');
  ASSERT_EQ(path.size(), 1023u);
  WriteFile(path, "From: a\r\n\r\n");
  Stamped noCopy = Stamp(path, kHeader, "0.5", 0);
  EXPECT_EQ(noCopy.result, 1);
  EXPECT_EQ(noCopy.out, "Error: Could not open message file for writing. Error Code: 36\r\n");
  EXPECT_EQ(ReadFile(path), "From: a\r\n\r\n");

  Stamped tooLong = Stamp(path + "x", kHeader, "0.5", 1);
  EXPECT_EQ(tooLong.result, 0);
  EXPECT_EQ(tooLong.out, "Error: Could not open message file for input. Error Code: 36\r\n");
}

// Runs body in a child process, as the unprivileged user "nobody" when the
// tests run as root; gives the child's exit status.
template <typename Body>
int InChild(bool unprivileged, Body body) {
  pid_t child = ::fork();
  if (child == 0) {
    if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(100);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The message stays as it was, the copy goes, and the report is printed:
// for a message file this process may not write, and for a rename that the
// folder refuses (a sticky folder and a message file of another user).
TEST(StampHeader, MessageThatCannotBeReplacedStays) {
  struct Case {
    const char* what;
    mode_t folderMode;
    mode_t fileMode;
    bool needsRoot;  // the file must belong to another user
  };
  const Case cases[] = {
      {"read-only message", 0777, 0444, false},
      {"rename refused", 01777, 0666, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;
    TempDir dir;
    std::string path = dir.File("a.msg");
    WriteFile(path, "From: a\r\n\r\n");
    ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), c.folderMode), 0);
    int status = InChild(true, [&] {
      Stamped stamped = Stamp(path, kHeader, "0.5", 0);
      return stamped.result == 1 && stamped.out == kReplaceError ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(path), "From: a\r\n\r\n");
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"a.msg"});
  }
}

// A copy that cannot be written whole (here: past the file size limit)
// never replaces the message.
TEST(StampHeader, FailedWriteKeepsTheMessage) {
  TempDir dir;
  std::string path = dir.File("a.msg");
  std::string message = "From: a\r\n\r\n" + std::string(200000, 'b');
  WriteFile(path, message);
  int status = InChild(false, [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Stamped stamped = Stamp(path, kHeader, "0.5", 0);
    return stamped.result == 1 &&
                   stamped.out == "Error: Could not open message file for writing. Error Code: 27\r\n"
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path), message);
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"a.msg"});
}

// A message whose open or read fails, at its start or partway, is reported
// with the system's code and never replaced by what was read of it.
TEST(StampHeader, MessageThatCannotBeReadWholeStays) {
  struct Case {
    testing::FileStep step;
    int occurrence;
    int error;
  };
  const Case cases[] = {{testing::FileStep::kOpenForReading, 1, EACCES},
                        {testing::FileStep::kFileStatus, 1, EIO},
                        {testing::FileStep::kRead, 1, EIO},
                        {testing::FileStep::kRead, 3, EIO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(testing::FileStepName(c.step)) + " " + std::to_string(c.occurrence));
    TempDir dir;
    const std::string path = dir.File("a.msg");
    const std::string message = "From: a\r\n\r\n" + std::string(300000, 'b');  // several reads
    WriteFile(path, message);
    testing::FaultEnv env;
    env.FailAt(c.step, c.occurrence, c.error);
    Stamped stamped;
    {
      ScopedEnv installed(env);
      stamped = Stamp(path, kHeader, "0.5", 0);
    }
    EXPECT_EQ(env.Calls(c.step), c.occurrence);
    EXPECT_EQ(stamped.result, 0);
    EXPECT_EQ(stamped.out, "Error: Could not open message file for input. Error Code: " +
                               std::to_string(c.error) + "\r\n");
    EXPECT_TRUE(ReadFile(path) == message);
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"a.msg"});
  }
}

}  // namespace
}  // namespace rurizuvod
