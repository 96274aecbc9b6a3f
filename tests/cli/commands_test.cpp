// The command-line commands through the real executable: refusals of
// over-long paths, a closed standard output, and commands on one dictionary
// run at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file_lock.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ProgramRun;
using testing::ReadFile;
using testing::RunRurizuvod;
using testing::ScopedRegistry;
using testing::TempDir;
using testing::WriteFile;

const std::string kBanner =
    "Spam Training Command Line Utility. Version 3.5\n"
    "Copyright (c) the rurizuvod developers. Free software, without warranty.\n\n";

// A path of 1024 bytes (one more than a path buffer holds) under the folder.
std::string OverLongPath(const TempDir& dir) {
  std::string path = dir.path() + "/";
  path.append(1024 - path.size(), 'x');
  return path;
}

TEST(PathRefusals, OverLongPathsAreRefusedWithALineBeforeTheirRecord) {
  ScopedRegistry registry;
  TempDir dir;
  const std::string dictionary = dir.File("dict.txt");
  const std::string message = dir.File("message.eml");
  WriteFile(dictionary, "Token\t1\t1\r\n");
  WriteFile(message, "Subject: hello\n\nhello world\n");
  const std::string longPath = OverLongPath(dir);
  const std::string shown = longPath.substr(0, 64) + "...\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string refusal;  // the line printed for the over-long path
    std::string next;     // the line printed right after it
  };
  const Case cases[] = {
      {"message",
       {"-s", dictionary, longPath},
       "Message path refused: longer than 1023 bytes: " + shown,
       "Result=<RESULT>FAIL</RESULT>\n"},
      {"dictionary",
       {"-s", longPath, message},
       "Dictionary path refused: longer than 1023 bytes: " + shown,
       "Dictionary Loaded.\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunRurizuvod(c.args);
    EXPECT_EQ(run.exitStatus, 1) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    EXPECT_NE(run.out.find("\n" + c.refusal + c.next), std::string::npos) << c.what << "\n" << run.out;
  }
}

// In a forked child: becomes rurizuvod with these arguments (exit status
// 127 when it cannot).
[[noreturn]] void ExecRurizuvod(const std::vector<std::string>& args) {
  std::string program = RURIZUVOD_EXE;
  std::vector<std::string> copies(args);
  std::vector<char*> argv{program.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// Runs rurizuvod with standard output on a pipe whose reading end is closed
// before the program starts; gives its exit status, or 128 + the signal that
// ended it.
int RunWithClosedOutput(const std::vector<std::string>& args) {
  int output[2];
  int go[2];
  if (::pipe(output) != 0 || ::pipe(go) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(output[0]);
    ::close(go[1]);
    char byte;
    // Started only once the parent has closed its reading end too.
    if (::read(go[0], &byte, 1) != 1) ::_exit(126);
    ::dup2(output[1], STDOUT_FILENO);
    ExecRurizuvod(args);
  }
  ::close(output[0]);
  ::close(output[1]);
  ::close(go[0]);
  const char byte = 'g';
  ssize_t sent = ::write(go[1], &byte, 1);
  ::close(go[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (sent != 1) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An XML dictionary whose load prints one dot per entry: more than the
// console buffers, so output is written (and fails) before the save.
std::string LargeXmlDictionary(int entries) {
  std::string xml = "<?xml version=\"1.0\"?><ELEMENTS><ENTRIES W=\"20\" B=\"10\">";
  for (int i = 0; i < entries; ++i) xml += "<E W=\"2\" B=\"2\">token" + std::to_string(i) + "</E>";
  return xml + "</ENTRIES></ELEMENTS>\n";
}

TEST(ClosedOutput, AMergeCompletesWhenNobodyReadsItsOutput) {
  ScopedRegistry registry;
  TempDir dir;
  const std::string fixtures = std::string(RURIZUVOD_FIXTURES) + "/commands";
  const std::string dictionary = dir.File("dict.xml");
  WriteFile(dictionary, LargeXmlDictionary(70000));
  EXPECT_EQ(RunWithClosedOutput({"-m", dictionary, fixtures + "/spam", fixtures + "/ham"}), 1);
  // The merge of two spam and two ham messages was saved.
  const std::string saved = ReadFile(dictionary);
  EXPECT_NE(saved.find("<ENTRIES W=\"22\" B=\"12\">"), std::string::npos) << saved.substr(0, 200);
}

// Starts rurizuvod with standard output in a file; gives its process id.
pid_t StartRurizuvod(const std::vector<std::string>& args, const std::string& outPath) {
  pid_t child = ::fork();
  if (child == 0) {
    if (!::freopen(outPath.c_str(), "w", stdout)) ::_exit(126);
    ExecRurizuvod(args);
  }
  return child;
}

int WaitFor(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True when the kernel's lock table shows the process waiting for a flock.
bool WaitsForAFileLock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string owner = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(owner) != std::string::npos) return true;
  }
  return false;
}

class DictionaryLocking : public ::testing::Test {
 protected:
  ScopedRegistry registry_;
  TempDir dir_;
  const std::string fixtures_ = std::string(RURIZUVOD_FIXTURES) + "/commands";
  const std::string dictionary_ = dir_.File("dict.txt");
};

// A merge started while another holder has the dictionary's lock waits for
// it, says so, and then merges into what the holder saved.
TEST_F(DictionaryLocking, AMergeWaitsForTheHolderAndLoadsItsResult) {
  WriteFile(dictionary_, "Token\t10\t20\r\nprize\t4\t0\r\n");
  auto held = std::make_unique<FileLock>();
  ASSERT_TRUE(held->Open((dictionary_ + ".lock").c_str()));
  ASSERT_TRUE(held->TryLock());
  pid_t merge =
      StartRurizuvod({"-m", dictionary_, fixtures_ + "/spam", fixtures_ + "/ham"}, dir_.File("out"));
  int status = 0;
  bool finished = false;  // without waiting for the lock
  while (!finished && !WaitsForAFileLock(merge)) {
    finished = ::waitpid(merge, &status, WNOHANG) == merge;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What the holder saves before it lets go.
  WriteFile(dictionary_, "Token\t100\t200\r\nprize\t40\t0\r\n");
  held.reset();
  if (!finished) {
    EXPECT_EQ(WaitFor(merge), 1);
  }
  const std::string out = ReadFile(dir_.File("out"));
  EXPECT_NE(out.find("\nWaiting for another command to finish with dictionary " + dictionary_ + "\nLoading"),
            std::string::npos)
      << out;
  const std::string merged = "Token\t102\t202\r\nprize\t42\t0\r\n";
  EXPECT_EQ(ReadFile(dictionary_).substr(0, merged.size()), merged);
  EXPECT_EQ(::access((dictionary_ + ".lock").c_str(), F_OK), 0);  // left for the next command
  struct stat info;
  ASSERT_EQ(::stat((dictionary_ + ".lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Merges and prunes run at once on one dictionary: every merge counts.
TEST_F(DictionaryLocking, CommandsRunAtOnceLoseNoMerge) {
  WriteFile(dictionary_, "Token\t10\t20\r\nprize\t4\t0\r\n");
  const std::vector<std::string> merge = {"-m", dictionary_, fixtures_ + "/spam", fixtures_ + "/ham"};
  const std::vector<std::vector<std::string>> commands = {merge, merge, {"-p", dictionary_}, merge, merge};
  std::vector<pid_t> running;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    running.push_back(StartRurizuvod(commands[i], dir_.File("out" + std::to_string(i))));
  }
  for (pid_t pid : running) EXPECT_EQ(WaitFor(pid), 1);
  // Four merges of two spam and two ham messages each.
  const std::string header = "Token\t18\t28\r\n";
  EXPECT_EQ(ReadFile(dictionary_).substr(0, header.size()), header);
}

// Runs rurizuvod as the unprivileged user "nobody" when the test runs as root
// (root reads any file), with the registry store at `registry`; gives the
// exit status and standard output.
ProgramRun RunUnprivileged(const std::vector<std::string>& args, const std::string& registry,
                           const std::string& outPath) {
  pid_t child = ::fork();
  if (child == 0) {
    if (!::freopen(outPath.c_str(), "w", stdout)) ::_exit(126);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
    ::setenv("RURIZUVOD_REGISTRY", registry.c_str(), 1);
    ExecRurizuvod(args);
  }
  ProgramRun run;
  run.exitStatus = WaitFor(child);
  run.out = ReadFile(outPath);
  return run;
}

// A dictionary that is there but cannot be read is never replaced by what a
// merge or prune made of nothing.
TEST(UnreadableDictionary, MergeAndPruneLeaveItUnchanged) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the saves could replace the file
  const std::string fixtures = std::string(RURIZUVOD_FIXTURES) + "/commands";
  const std::string dictionary = dir.File("dict.txt");
  const std::string old = "Token\t10\t20\r\nprize\t4\t0\r\nagenda\t0\t6\r\n";
  const std::vector<std::vector<std::string>> commands = {
      {"-m", dictionary, fixtures + "/spam", fixtures + "/ham"},
      {"-p", dictionary},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    WriteFile(dictionary, old);
    ASSERT_EQ(::chmod(dictionary.c_str(), 0), 0);
    ProgramRun run = RunUnprivileged(args, dir.File("none.reg"), dir.File("out"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.out.find("\nLoading Dictionary Failed.\n"), std::string::npos) << run.out;
    EXPECT_NE(
        run.out.find("Dictionary " + dictionary + " left unchanged: it could not be read when loaded\n"),
        std::string::npos)
        << run.out;
    ASSERT_EQ(::chmod(dictionary.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(dictionary), old);
  }
}

}  // namespace
}  // namespace rurizuvod
