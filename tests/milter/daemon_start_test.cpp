// The milter started as a daemon: its exit status says whether the daemon
// started (0) or not (1, with a line on standard error), and a start that
// fails leaves no spool folder it made.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ProgramRun;
using testing::RunProgram;
using testing::TempDir;

// Signal 0 sends nothing; kill returns 0 while the process exists and may be signalled.
bool Running(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(MilterDaemon, TheExitStatusSaysWhetherTheDaemonStarted) {
  testing::ScopedRegistry registry;
  TempDir dir;
  testing::WriteFile(dir.File("good.tab"), "Token\t2\t2\r\ncasino\t2\t0\r\nagenda\t0\t2\r\n");
  testing::MakeFolder(dir.File("damaged"));
  // data.mdb holds 8192 bytes of x, which the lmdb: cases open as a damaged store.
  testing::WriteFile(dir.File("damaged/data.mdb"), std::string(8192, 'x'));
  testing::MakeFolder(dir.File("not-a-socket-folder"));
  const struct {
    const char* what;
    std::vector<std::string> options;  // besides -p, -s and -P
    int exitStatus;
  } cases[] = {
      {"a dictionary it can score with", {"-d", dir.File("good.tab")}, 0},
      {"a damaged store, as a daemon", {"-d", "lmdb:" + dir.File("damaged")}, 1},
      {"a damaged store, in the foreground", {"-f", "-d", "lmdb:" + dir.File("damaged")}, 1},
      {"a socket that cannot be opened", {"-d", dir.File("good.tab")}, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own spool, pid file and socket, numbered by n, so cases share no
    // leftovers.
    const std::string spool = dir.File("spool" + std::to_string(n));
    const std::string pidFile = dir.File("pid" + std::to_string(n));
    // The socket case points into folders that were never made, so the socket cannot be opened.
    const std::string socket = std::string(c.what).starts_with("a socket")
                                   ? "unix:" + dir.File("missing/folder/m.sock")
                                   : "unix:" + dir.File("m" + std::to_string(n) + ".sock");
    ++n;
    std::vector<std::string> args = {"-p", socket, "-s", spool, "-P", pidFile};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramRun run = RunProgram(RURIZUVOD_MILTER_EXE, args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    if (c.exitStatus != 0) {
      EXPECT_NE(run.err, "");
      // A failed start must not leave a spool folder behind.
      EXPECT_FALSE(testing::FileExists(spool)) << "a failed start left its spool folder";
      continue;
    }
    // Started: it serves until stopped.
    const pid_t daemon = static_cast<pid_t>(std::atoi(testing::ReadFile(pidFile).c_str()));
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(Running(daemon));
    // The daemon is stopped with SIGTERM and polled every 10 ms for up to a minute, so it does not
    // outlive the test.
    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (Running(daemon) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Running(daemon));
  }
}

}  // namespace
}  // namespace rurizuvod
