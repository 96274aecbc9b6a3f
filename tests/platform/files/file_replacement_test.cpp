// Replacing files: what the replacement keeps (mode, owner, links), what it
// syncs, that it never touches the umask, and that a failure at any step
// leaves the old file and nothing else.
#include "platform/files/file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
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
using testing::WriteFile;

// Sets the process umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

struct stat StatOf(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Hands bytes to a writer in pieces, as the dictionary writers do.
template <typename Write>
void WriteInPieces(const std::string& bytes, Write write) {
  constexpr std::size_t kPiece = 64 * 1024;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) write(std::string_view(bytes).substr(at, kPiece));
}

// The ways callers replace a file, each writing `bytes` over `target`; each
// gives 0 or an errno value.
struct Writer {
  const char* name;
  std::function<int(const std::string& target, const std::string& bytes)> replace;
};

const Writer kWriters[] = {
    {"beside the target, committed at once",
     [](const std::string& target, const std::string& bytes) {
       FileReplacement replacement;
       if (int error = replacement.Begin(target.c_str())) return error;
       WriteInPieces(bytes, [&](std::string_view piece) { replacement.Write(piece); });
       return replacement.Commit();
     }},
    {"under the caller's prefix, resolved first, finished then committed",
     [](const std::string& target, const std::string& bytes) {
       ResolvedPath resolved;
       if (int error = resolved.Resolve(target.c_str())) return error;
       FileReplacement replacement;
       const std::string prefix = FolderOf(resolved.str()) + "/_copy.";
       if (int error =
               replacement.Begin(resolved, {.mode = FileMode::kBinary, .temporaryPrefix = prefix.c_str()}))
         return error;
       WriteInPieces(bytes, [&](std::string_view piece) { replacement.Write(piece); });
       if (int error = replacement.Finish()) return error;
       return replacement.Commit();
     }},
};

TEST(FileReplacement, ANewFileTakesTheUmaskAndAnOldOneKeepsItsMode) {
  struct Case {
    mode_t umask;
    mode_t oldMode;  // 0: no file before
    mode_t expected;
  };
  const Case cases[] = {{022, 0, 0644},    {077, 0, 0600},    {0, 0, 0666},
                        {022, 0600, 0600}, {077, 0664, 0664}, {022, 0751, 0751}};
  for (const Writer& writer : kWriters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer.name) + " umask " + std::to_string(c.umask) + " old " +
                   std::to_string(c.oldMode));
      TempDir dir;
      const std::string target = dir.File("t");
      if (c.oldMode != 0) {
        WriteFile(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.oldMode), 0);
      }
      ScopedUmask mask(c.umask);
      ASSERT_EQ(writer.replace(target, "new"), 0);
      EXPECT_EQ(ReadFile(target), "new");
      EXPECT_EQ(StatOf(target).st_mode & 07777, c.expected);
      EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t"});
    }
  }
}

// Files created by one thread while another replaces a file all get the
// umask: the replacement never sets the process umask, not even briefly.
TEST(FileReplacement, NeverOpensAUmaskWindowForOtherThreads) {
  TempDir dir;
  ScopedUmask mask(022);
  const std::string target = dir.File("replaced");
  WriteFile(target, "old");
  std::atomic<bool> done{false};
  std::thread replacer([&] {
    while (!done.load()) {
      FileReplacement writer;
      if (writer.Begin(target.c_str()) == 0) {
        writer.Write("x");
        writer.Commit();
      }
    }
  });
  constexpr int kFiles = 4000;
  int worldWritable = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = dir.File("new" + std::to_string(i));
    if (CreateNewFile(path.c_str(), "") != 0) continue;
    if ((StatOf(path).st_mode & S_IWOTH) != 0) ++worldWritable;
    ::unlink(path.c_str());
  }
  done = true;
  replacer.join();
  EXPECT_EQ(worldWritable, 0);
  EXPECT_EQ(CurrentUmask(), 022u);
}

// As root, a replaced file keeps its owner and group as well as its mode,
// so a service account can still read the file root rewrote.
TEST(FileReplacement, KeepsOwnerAndGroupWhenRunningAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  struct Case {
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  const Case cases[] = {{12345, 23456, 0600}, {0, 23456, 0640}, {12345, 0, 0644}};
  for (const Writer& writer : kWriters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer.name) + " " + std::to_string(c.owner) + ":" + std::to_string(c.group));
      TempDir dir;
      const std::string target = dir.File("owned");
      WriteFile(target, "old");
      ASSERT_EQ(::chown(target.c_str(), c.owner, c.group), 0);
      ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
      ASSERT_EQ(writer.replace(target, "new"), 0);
      const struct stat info = StatOf(target);
      EXPECT_EQ(info.st_uid, c.owner);
      EXPECT_EQ(info.st_gid, c.group);
      EXPECT_EQ(info.st_mode & 07777, c.mode);
      EXPECT_EQ(ReadFile(target), "new");
    }
  }
}

// A target that is a symbolic link: the file it points to is replaced and
// the link stays the same link.
TEST(FileReplacement, ReplacesTheFileALinkPointsToAndKeepsTheLink) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link name -> what it holds
    std::string pointedTo;                                   // the file replaced, from the folder
    bool existedBefore;
  };
  const Case cases[] = {
      {"relative", {{"link", "real"}}, "real", true},
      {"into a sub-folder", {{"link", "sub/real"}}, "sub/real", true},
      {"absolute", {{"link", "@/real"}}, "real", true},
      {"chain of two", {{"link", "middle"}, {"middle", "real"}}, "real", true},
      {"dangling", {{"link", "real"}}, "real", false},
  };
  for (const Writer& writer : kWriters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer.name) + " " + c.name);
      TempDir dir;
      testing::MakeFolder(dir.File("sub"));
      if (c.existedBefore) WriteFile(dir.File(c.pointedTo), "old");
      for (const auto& [link, holds] : c.links) {
        std::string text = holds[0] == '@' ? dir.path() + holds.substr(1) : holds;
        ASSERT_EQ(::symlink(text.c_str(), dir.File(link).c_str()), 0);
      }
      ASSERT_EQ(writer.replace(dir.File("link"), "new"), 0);
      EXPECT_EQ(ReadFile(dir.File(c.pointedTo)), "new");
      for (const auto& [link, holds] : c.links) {
        EXPECT_TRUE(S_ISLNK(StatOf(dir.File(link)).st_mode)) << link;
      }
      std::vector<std::string> expected = {"sub"};
      for (const auto& entry : c.links) expected.push_back(entry.first);
      if (c.pointedTo.find('/') == std::string::npos) expected.push_back(c.pointedTo);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(FolderNames(dir.path()), expected);
    }
  }
}

TEST(FileReplacement, ALinkLoopIsRefused) {
  TempDir dir;
  ASSERT_EQ(::symlink("b", dir.File("a").c_str()), 0);
  ASSERT_EQ(::symlink("a", dir.File("b").c_str()), 0);
  FileReplacement replacement;
  EXPECT_EQ(replacement.Begin(dir.File("a").c_str()), ELOOP);
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"a", "b"}));
}

// Every replacing rename is followed by a sync of the target's folder, and a
// folder sync that fails is reported (the new contents are in place).
TEST(FileReplacement, SyncsTheFolderAfterTheRenameAndReportsItsFailure) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    TempDir dir;
    const std::string target = dir.File("t");
    WriteFile(target, "old");
    {
      FaultEnv env;
      ScopedEnv installed(env);
      ASSERT_EQ(writer.replace(target, "new"), 0);
      const std::vector<FileStep> trail = env.Trail();
      ASSERT_GE(trail.size(), 2u);
      EXPECT_EQ(trail[trail.size() - 2], FileStep::kRename);
      EXPECT_EQ(trail.back(), FileStep::kSyncFolder);
    }
    FaultEnv failing;
    failing.FailAt(FileStep::kSyncFolder, 1, EIO);
    ScopedEnv installed(failing);
    EXPECT_EQ(writer.replace(target, "newer"), EIO);
    EXPECT_EQ(ReadFile(target), "newer");
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t"});
  }
}

// A failure at any step before the rename leaves the old file byte for byte
// and no temporary file; the error is the one met.
TEST(FileReplacement, AFailureAtAnyStepLeavesTheOldFileAndNothingElse) {
  struct Case {
    FileStep step;
    int occurrence;
  };
  const Case cases[] = {{FileStep::kCreate, 1}, {FileStep::kChangeMode, 1}, {FileStep::kWrite, 1},
                        {FileStep::kWrite, 2},  {FileStep::kWrite, 3},      {FileStep::kSync, 1},
                        {FileStep::kRename, 1}};
  const std::string big(700 * 1024, 'n');  // three writes of the replacement's buffer
  for (const Writer& writer : kWriters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer.name) + " " + FileStepName(c.step) + " " +
                   std::to_string(c.occurrence));
      TempDir dir;
      const std::string target = dir.File("t");
      WriteFile(target, "old\r\nbytes");
      FaultEnv env;
      env.FailAt(c.step, c.occurrence, ENOSPC);
      ScopedEnv installed(env);
      EXPECT_EQ(writer.replace(target, big), ENOSPC);
      EXPECT_EQ(env.Calls(c.step), c.occurrence);
      EXPECT_TRUE(ReadFile(target) == "old\r\nbytes");
      EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t"});
    }
  }
}

TEST(FileReplacement, AnAbandonedOrDestroyedReplacementLeavesNothing) {
  TempDir dir;
  const std::string target = dir.File("t");
  WriteFile(target, "old");
  try {
    FileReplacement replacement;
    ASSERT_EQ(replacement.Begin(target.c_str()), 0);
    ASSERT_EQ(replacement.Write("half"), 0);
    ASSERT_EQ(replacement.Finish(), 0);
    EXPECT_EQ(FolderNames(dir.path()).size(), 2u);
    throw std::runtime_error("interrupted");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t"});
}

TEST(FileReplacement, TextModeWritesCrLfAndReplacesWhole) {
  TempDir dir;
  const std::string target = dir.File("dict.tab");
  WriteFile(target, "old contents");
  FileReplacement replacement;
  ASSERT_EQ(replacement.Begin(target.c_str(), {.mode = FileMode::kText}), 0);
  for (std::string_view piece : {"Token\t1\t2\n", "a\nb", "", "\n\nlone\r stays\n"}) replacement.Write(piece);
  EXPECT_EQ(ReadFile(target), "old contents");  // untouched until the commit
  ASSERT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(ReadFile(target), "Token\t1\t2\r\na\r\nb\r\n\r\nlone\r stays\r\n");
}

// Links are followed through the environment, so a failing step is seen:
// nothing is created and the error is the one met.
TEST(FileReplacement, LinksAreResolvedThroughTheEnvironment) {
  TempDir dir;
  WriteFile(dir.File("real"), "old");
  ASSERT_EQ(::symlink("real", dir.File("link").c_str()), 0);
  FaultEnv env;
  env.FailAt(FileStep::kReadLink, 1, EACCES);
  ScopedEnv installed(env);
  FileReplacement replacement;
  EXPECT_EQ(replacement.Begin(dir.File("link").c_str()), EACCES);
  EXPECT_EQ(replacement.error(), EACCES);
  EXPECT_EQ(replacement.Commit(), EACCES);
  EXPECT_EQ(env.Calls(FileStep::kCreate), 0);
  EXPECT_EQ(ReadFile(dir.File("real")), "old");
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"link", "real"}));

  FileReplacement missing;
  EXPECT_EQ(missing.Begin(dir.File("absent/dict.tab").c_str()), ENOENT);
  EXPECT_EQ(missing.Begin(""), ENOENT);
}

// A new file is created through the environment: never over an entry that
// is there, and removed again when it could not be written whole.
TEST(CreateNewFile, NeverReplacesAndLeavesNothingHalfWritten) {
  TempDir dir;
  ASSERT_EQ(::symlink("elsewhere", dir.File("link").c_str()), 0);
  WriteFile(dir.File("there"), "kept");
  EXPECT_EQ(CreateNewFile(dir.File("link").c_str(), "x"), EEXIST);
  EXPECT_EQ(CreateNewFile(dir.File("there").c_str(), "x"), EEXIST);
  EXPECT_EQ(ReadFile(dir.File("there")), "kept");
  {
    FaultEnv env;
    env.FailAt(FileStep::kWrite, 1, ENOSPC);
    ScopedEnv installed(env);
    EXPECT_EQ(CreateNewFile(dir.File("new").c_str(), "header\r\n"), ENOSPC);
    EXPECT_EQ(env.Calls(FileStep::kCreate), 1);
    EXPECT_EQ(env.Calls(FileStep::kUnlink), 1);
  }
  EXPECT_FALSE(testing::FileExists(dir.File("new")));
  EXPECT_EQ(CreateNewFile(dir.File("new").c_str(), "header\r\n"), 0);
  EXPECT_EQ(ReadFile(dir.File("new")), "header\r\n");
}

TEST(FileReplacement, FolderOfPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/c", "/a/b"}, {"/c", "/"}, {"c", "."}, {"a/c", "a"}};
  for (const auto& [path, folder] : cases) EXPECT_EQ(FolderOf(path), folder) << path;
}

}  // namespace
}  // namespace rurizuvod
