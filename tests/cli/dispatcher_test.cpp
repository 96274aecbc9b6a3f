// The front end through the real executable: which argument lists run which
// command, and that every run ends with status 1 and nothing on stderr.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ReadFile;
using testing::RunRurizuvod;
using testing::ScopedRegistry;

const std::string kBanner =
    "Spam Training Command Line Utility. Version 3.5\n"
    "Copyright (c) the rurizuvod developers. Free software, without warranty.\n\n";

const std::string kUsage =
    "Usage: rurizuvod [options] [dictionary, paths]\n\n"
    "    -c dictionary spampath hampath \n\tCreate Dictionary\n"
    "    -v dictionary messagepath \n\tVerify messages in the folder against the nominated Dictionary\n"
    "    -s dictionary message \n\tScore a single message against the nominated Dictionary\n"
    "    -m dictionary spampath hampath \n\tMerge Spam and NoSpam folders into nominated Dictionary\n"
    "    -r \n\tNotifies spam Filter to reload all dictionaries\n"
    "    -w \n\tNotifies MTA to save out current dictionary being trained\n"
    "    -p dictionary \n\tPrunes the Dictionary to allow insertion of more words\n"
    "\n";

struct DispatchCase {
  std::vector<std::string> args;
  std::string expectedAfterBanner;  // exact, or the first line when `prefixOnly`
  bool prefixOnly;
};

TEST(Dispatcher, ArgumentListsTable) {
  ScopedRegistry registry;
  const DispatchCase cases[] = {
      {{}, kUsage, false},
      {{"-s", "dict.tab"}, kUsage, false},       // score needs a message too
      {{"-c", "d.tab", "spam"}, kUsage, false},  // create needs both folders
      {{"-r", "extra"}, kUsage, false},          // neither reload nor prune
      {{"-S", "d", "m"}, kUsage, false},         // upper case matches nothing
      {{"--s", "d", "m"}, kUsage, false},
      {{"-sx", "d", "m"}, kUsage, false},
      {{"-x"}, kUsage, false},
      {{"-r"}, "Notifying clients to reload\n", false},
      {{"-w"}, "Notifying MTA to save out current dictionary\n", false},
      {{"-p", "missing-dir/none.tab"}, "Prune missing-dir/none.tab \n", true},
  };
  for (const DispatchCase& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    testing::ProgramRun run = RunRurizuvod(c.args);
    EXPECT_EQ(run.exitStatus, 1) << joined;
    EXPECT_EQ(run.err, "") << joined;
    ASSERT_EQ(run.out.substr(0, kBanner.size()), kBanner) << joined;
    std::string rest = run.out.substr(kBanner.size());
    if (c.prefixOnly) {
      EXPECT_EQ(rest.substr(0, c.expectedAfterBanner.size()), c.expectedAfterBanner) << joined;
    } else {
      EXPECT_EQ(rest, c.expectedAfterBanner) << joined;
    }
  }
}

TEST(Dispatcher, ReloadAndSaveRaiseTheirFlagsAsDoubleWords) {
  ScopedRegistry registry;
  RunRurizuvod({"-r"});
  RunRurizuvod({"-w"});
  std::string store = ReadFile(registry.path());
  std::string key =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]";
  std::size_t at = store.find(key);
  ASSERT_NE(at, std::string::npos) << store;
  std::string section = store.substr(at);
  EXPECT_NE(section.find("\"Bayesian-Reload\"=dword:00000001"), std::string::npos) << store;
  EXPECT_NE(section.find("\"Bayesian-Save\"=dword:00000001"), std::string::npos) << store;
}

// A flag that cannot be written is said after the command's line (on
// standard output, as everything rurizuvod prints), whoever runs it: a store
// in a missing folder, and one the user may not write (run as nobody).
TEST(Dispatcher, AFlagThatCannotBeWrittenIsSaidAfterTheCommandsLine) {
  testing::TempDir dir;
  const std::string readOnly = dir.File("registry.reg");
  testing::WriteFile(readOnly, "REGEDIT4\r\n\r\n");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(readOnly.c_str(), 0644), 0);
  const bool root = ::geteuid() == 0;
  const struct {
    const char* option;
    const char* line;
    const char* flag;
  } commands[] = {{"-r", "Notifying clients to reload\n", "Bayesian-Reload"},
                  {"-w", "Notifying MTA to save out current dictionary\n", "Bayesian-Save"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.option);
    std::vector<testing::ProgramRun> runs = {
        RunRurizuvod({command.option}, {{"RURIZUVOD_REGISTRY", "/nonexistent-folder/registry.reg"}})};
    // As nobody (root may write anything): the store is root's, 0644.
    if (root) {
      runs.push_back(testing::RunProgram("/usr/bin/setpriv",
                                         {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env",
                                          "RURIZUVOD_REGISTRY=" + readOnly, RURIZUVOD_EXE, command.option}));
    }
    for (const testing::ProgramRun& run : runs) {
      EXPECT_EQ(run.exitStatus, 1);
      const std::string said =
          std::string(command.line) + command.flag + " could not be set in the settings store: ";
      ASSERT_EQ(run.out.substr(0, kBanner.size()), kBanner) << run.out;
      EXPECT_EQ(run.out.substr(kBanner.size(), said.size()), said) << run.out;
      EXPECT_EQ(std::count(run.out.begin() + static_cast<long>(kBanner.size()), run.out.end(), '\n'), 2)
          << run.out;
      EXPECT_EQ(run.err, "");
    }
  }
  EXPECT_EQ(testing::ReadFile(readOnly), "REGEDIT4\r\n\r\n");
}

}  // namespace
}  // namespace rurizuvod
