// The command-line commands through the real executable: refusals of
// over-long paths, a closed standard output, and commands on one dictionary
// run at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ProgramRun;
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

}  // namespace
}  // namespace rurizuvod
