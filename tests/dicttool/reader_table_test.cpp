// An lmdb: store whose reader table is full (a stuck process holding every
// slot): scoring fails cleanly (the message passes unscored, one line says
// why), and once that process is killed the next open clears its slots and
// scoring works again.
#include <gtest/gtest.h>
#include <lmdb.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ProgramRun;
using testing::RunProgram;
using testing::TempDir;

// A child that takes every reader slot of the store (read transactions not
// tied to threads) and waits to be killed; -1 when it could not.
pid_t HoldEverySlot(const std::string& folder) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    MDB_env* env = nullptr;
    if (mdb_env_create(&env) != 0 || mdb_env_set_maxdbs(env, 4) != 0 ||
        mdb_env_open(env, folder.c_str(), MDB_RDONLY | MDB_NOTLS, 0644) != 0)
      ::_exit(1);
    int held = 0;
    for (MDB_txn* txn = nullptr; mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) == 0;) ++held;
    const char byte = held > 0 ? 1 : 0;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool holding = ::read(ready[0], &byte, 1) == 1 && byte == 1;
  ::close(ready[0]);
  if (!holding) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

TEST(ReaderTable, AFullTableFailsScoringCleanlyAndClearsOnceItsHolderIsGone) {
  testing::ScopedRegistry registry;
  TempDir dir;
  const std::string message = "From: a@example.org\nSubject: cheap pills\n\ncheap pills casino\n";
  testing::WriteFile(dir.File("m.eml"), message);
  const std::string store = "lmdb:" + dir.File("store");
  ASSERT_EQ(RunProgram(RURIZUVOD_LEARN_EXE, {"-d", store, "--spam", dir.File("m.eml")}).exitStatus, 0);

  const pid_t holder = HoldEverySlot(dir.File("store"));
  ASSERT_GT(holder, 0);
  const ProgramRun blocked = RunProgram(RURIZUVOD_PIPE_EXE, {"-d", store}, message);
  EXPECT_EQ(blocked.exitStatus, 0);
  EXPECT_EQ(blocked.out, message);  // passed on as it came
  EXPECT_NE(blocked.err.find("cannot score the message"), std::string::npos) << blocked.err;
  const ProgramRun score = RunProgram(RURIZUVOD_EXE, {"-s", store, dir.File("m.eml")});
  // rurizuvod -s says the load failed, as for any dictionary it cannot read.
  EXPECT_NE(score.exitStatus, -1);
  EXPECT_NE(score.out.find("Loading Dictionary Failed: " + store + ": MDB_READERS_FULL"), std::string::npos)
      << score.out;

  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  const ProgramRun freed = RunProgram(RURIZUVOD_PIPE_EXE, {"-t", "-d", store}, message);
  EXPECT_EQ(freed.exitStatus, 0) << freed.err;
  EXPECT_NE(freed.out, "");
}

}  // namespace
}  // namespace rurizuvod
