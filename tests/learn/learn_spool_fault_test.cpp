// rurizuvod-learn reading standard input when its spool file cannot be made:
// the line and the exit status are those the real program gives when the
// system refuses the file, and the dictionary is left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "learn/learn_options.h"
#include "learn/message_learning.h"
#include "platform/files/env.h"
#include "platform/files/text_file.h"
#include "support/fault_env.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::FaultEnv;
using testing::FileStep;
using testing::ProgramRun;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kMessage = "Subject: win\n\nprize prize winner\n";

class LearnSpoolFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dictionary_, "Token\t1\t1\r\nold\t2\t2\r\n");
    WriteFile(dir_.File("message.eml"), kMessage);
  }

  // The learner run in a child of this process, standard input from the
  // message, with the spool file's creation failing with `error`.
  ProgramRun LearnInChild(const std::string& tmpdir, int error) {
    // Flushes stdio before forking so text buffered in this process is not written a second time
    // by the child.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      const int input = ::open(dir_.File("message.eml").c_str(), O_RDONLY);
      const int out = ::open(dir_.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(dir_.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // If the child cannot redirect its standard streams it exits with 127, which the status
      // check below then reports as a mismatch.
      if (input < 0 || out < 0 || err < 0 || ::dup2(input, 0) < 0 || ::dup2(out, 1) < 0 ||
          ::dup2(err, 2) < 0) {
        ::_exit(127);
      }
      ::setenv("TMPDIR", tmpdir.c_str(), 1);
      FaultEnv env;
      env.FailAt(FileStep::kCreateTemporary, 1, error);
      ScopedEnv installed(env);
      const learn::ParsedLearnOptions parsed = learn::ParseLearnOptions({"-d", dictionary_, "--spam"});
      const int status = learn::LearnMessages(parsed.options);
      // _exit skips stdio's own flushing, so without this flush the learner's lines could be
      // missing from the out and err files.
      std::fflush(nullptr);
      ::_exit(status);
    }
    ProgramRun run;
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal gets -1, which cannot equal the real program's exit status.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(dir_.File("out"));
    run.err = ReadFile(dir_.File("err"));
    return run;
  }

  testing::ScopedRegistry registry_;
  TempDir dir_;
  // Declared after dir_, so dir_ is built first and File can be called here; members are
  // initialised in declaration order.
  const std::string dictionary_ = dir_.File("dict.tab");
};

TEST_F(LearnSpoolFaultTest, ASpoolFileThatCannotBeMadeIsReportedAsTheSystemSaysIt) {
  // A TMPDIR naming a folder that does not exist makes the real program's spool creation fail with
  // ENOENT; its exit status and output are the reference.
  const std::string missing = dir_.File("no-such-folder");
  const ProgramRun real = RunProgram(
      "/usr/bin/env", {"TMPDIR=" + missing, RURIZUVOD_LEARN_EXE, "-d", dictionary_, "--spam"}, kMessage);
  EXPECT_EQ(real.err, "rurizuvod-learn: cannot spool standard input in " + missing + ": " +
                          SystemErrorText(ENOENT) + "\n");
  EXPECT_EQ(ReadFile(dictionary_), "Token\t1\t1\r\nold\t2\t2\r\n");

  // ENOENT matches the real failure exactly, while ENOSPC and EMFILE show that the line carries
  // whichever system text the error gives, with status and output unchanged.
  for (int error : {ENOENT, ENOSPC, EMFILE}) {
    SCOPED_TRACE(SystemErrorText(error));
    const ProgramRun injected = LearnInChild(missing, error);
    EXPECT_EQ(injected.exitStatus, real.exitStatus);
    EXPECT_EQ(injected.out, real.out);
    EXPECT_EQ(injected.err, "rurizuvod-learn: cannot spool standard input in " + missing + ": " +
                                SystemErrorText(error) + "\n");
    EXPECT_EQ(ReadFile(dictionary_), "Token\t1\t1\r\nold\t2\t2\r\n");
  }
}

}  // namespace
}  // namespace rurizuvod
