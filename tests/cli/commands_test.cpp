// The command-line commands through the real executable: refusals of
// over-long paths, a closed standard output, and commands on one dictionary
// run at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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
      {"message", {"-s", dictionary, longPath},
       "Message path refused: longer than 1023 bytes: " + shown, "Result=<RESULT>FAIL</RESULT>\n"},
      {"dictionary", {"-s", longPath, message},
       "Dictionary path refused: longer than 1023 bytes: " + shown, "Dictionary Loaded.\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunRurizuvod(c.args);
    EXPECT_EQ(run.exitStatus, 1) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    EXPECT_NE(run.out.find("\n" + c.refusal + c.next), std::string::npos) << c.what << "\n" << run.out;
  }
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
    std::string program = RURIZUVOD_EXE;
    std::vector<std::string> copies(args);
    std::vector<char*> argv{program.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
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

}  // namespace
}  // namespace rurizuvod
