// The front end through the real executable: which argument lists run which
// command, and that every run ends with status 1 and nothing on stderr.
#include <gtest/gtest.h>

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

TEST(Dispatcher, FailedFlagWriteStillExitsOneQuietly) {
  testing::ProgramRun run =
      RunRurizuvod({"-r"}, {{"RURIZUVOD_REGISTRY", "/nonexistent-folder/registry.reg"}});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, kBanner + "Notifying clients to reload\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace rurizuvod
