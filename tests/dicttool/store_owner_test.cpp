// An lmdb: store that belongs to another user and group keeps its folder's
// and files' owner, group and mode across a compaction and any program's
// first open, and lock.mdb follows data.mdb (never writable by others).
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ProgramRun;
using testing::RunProgram;
using testing::TempDir;

// Owner, group and permission bits of a path as stat reports them.
struct Owned {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

Owned OwnerOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits, so modes compare as values like 0640.
  return Owned{info.st_uid, info.st_gid, info.st_mode & 07777};
}

TEST(StoreOwnerTest, CompactionAndFirstOpensKeepOwnersAndModes) {
  const passwd* user = ::getpwnam("nobody");
  const group* group = ::getgrnam("nogroup");
  if (::geteuid() != 0 || user == nullptr || group == nullptr)
    GTEST_SKIP() << "needs root and the nobody user and nogroup group";
  testing::ScopedRegistry registry;
  TempDir dir;
  testing::WriteFile(dir.File("m.eml"), "From: a@example.org\nSubject: pills\n\ncheap pills now\n");
  // Under umask 022, a plain create would lose group write. Expected lock modes such as 0660
  // therefore show that the programs set modes themselves.
  const mode_t oldMask = ::umask(022);
  const struct {
    mode_t folder, data, lock;  // lock: what lock.mdb must get
  } cases[] = {{0750, 0640, 0660}, {0700, 0600, 0600}, {0755, 0644, 0664}, {0770, 0660, 0660}};
  const struct {
    const char* name;
    std::string program;
    std::vector<std::string> args;  // "STORE" stands for the store
  } programs[] = {
      {"compact", RURIZUVOD_DICT_EXE, {"compact", "STORE"}},
      {"stats", RURIZUVOD_DICT_EXE, {"stats", "STORE"}},
      {"learn", RURIZUVOD_LEARN_EXE, {"-d", "STORE", "--spam", dir.File("m.eml")}},
      {"score", RURIZUVOD_EXE, {"-s", "STORE", dir.File("m.eml")}},
  };
  // n gives each case and program pair its own store folder, sixteen in all.
  int n = 0;
  for (const auto& c : cases) {
    for (const auto& p : programs) {
      SCOPED_TRACE(std::string(p.name) + " on data mode " + std::to_string(c.data));
      const std::string folder = dir.File("store" + std::to_string(n++));
      const std::string store = "lmdb:" + folder;
      // The store is created as the test's user and then lock.mdb is removed, so the program under
      // test makes it fresh on its first open.
      ASSERT_EQ(RunProgram(RURIZUVOD_LEARN_EXE, {"-d", store, "--ham", dir.File("m.eml")}).exitStatus, 0);
      ASSERT_EQ(::unlink((folder + "/lock.mdb").c_str()), 0);  // the next open makes it
      // The empty suffix chowns the folder itself.
      for (const char* name : {"", "/data.mdb"})
        ASSERT_EQ(::chown((folder + name).c_str(), user->pw_uid, group->gr_gid), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
      ASSERT_EQ(::chmod((folder + "/data.mdb").c_str(), c.data), 0);
      std::vector<std::string> args = p.args;
      for (std::string& arg : args) arg = arg == "STORE" ? store : arg;
      const ProgramRun run = RunProgram(p.program, args);
      // The program's own exit status is not judged beyond not being -1; only the ownership and
      // modes below are.
      EXPECT_NE(run.exitStatus, -1) << run.err;
      const struct {
        std::string path;
        mode_t mode;
      } expected[] = {{folder, c.folder}, {folder + "/data.mdb", c.data}, {folder + "/lock.mdb", c.lock}};
      for (const auto& e : expected) {
        const Owned owned = OwnerOf(e.path);
        EXPECT_EQ(owned.uid, user->pw_uid) << e.path;
        EXPECT_EQ(owned.gid, group->gr_gid) << e.path;
        EXPECT_EQ(owned.mode, e.mode) << e.path << " mode " << std::oct << owned.mode;
      }
    }
  }
  ::umask(oldMask);
}

}  // namespace
}  // namespace rurizuvod
