// The real program under an address-space cap (RLIMIT_AS, set before the
// exec): whatever the cap, a command never aborts, prints nothing on standard
// error and ends with status 1, and the dictionary file is left either as it
// was or as the same command leaves it without a cap. When memory kept the
// command from its result, a printed line says so.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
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

constexpr std::size_t kStep = 256 * 1024;

// A dictionary of 40,000 rows with counts that survive a prune in part.
std::string FortyThousandRows() {
  std::string text = "Token\t400\t400\r\n";
  for (uint32_t i = 0; i < 40000; ++i) {
    text += testing::ScrambledToken(i) + "\t" + std::to_string(i % 7) + "\t" + std::to_string(i % 5) + "\r\n";
  }
  return text;
}

// The smallest cap, in steps, under which the program starts at all (prints
// its usage); what lies below is the loader's, not the program's.
std::size_t StartingCap() {
  for (std::size_t cap = 2 * 1024 * 1024; cap < 256 * 1024 * 1024; cap += kStep) {
    if (RunRurizuvod({}, {}, cap).exitStatus == 1) return cap;
  }
  return 0;
}

// What keeping the file for want of memory prints.
bool SaysMemoryKeptTheFile(const std::string& out, const std::string& path) {
  return out.find("Dictionary " + path + " left unchanged: ") != std::string::npos ||
         out.find("Out of memory: the command stopped before it finished; nothing more was saved\n") !=
             std::string::npos;
}

struct CommandCase {
  const char* name;
  std::vector<std::string> args;  // "D" is the dictionary, "F/" a fixture path
  bool changesTheFile;            // without a cap
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class MemoryPressure : public ::testing::TestWithParam<CommandCase> {};

TEST_P(MemoryPressure, NoCapAbortsTheCommandOrHarmsTheDictionary) {
  if (testing::kSanitizedBuild)
    GTEST_SKIP() << "sanitizer shadow memory does not fit under an address-space cap";
  ScopedRegistry registry;
  TempDir dir;
  const std::string fixtures = std::string(RURIZUVOD_FIXTURES) + "/commands/";
  const std::string path = dir.File("dict.tab");
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) {
    args.push_back(a == "D" ? path : a.rfind("F/", 0) == 0 ? fixtures + a.substr(2) : a);
  }
  const std::string original = FortyThousandRows();

  WriteFile(path, original);
  ProgramRun free = RunRurizuvod(args);
  ASSERT_EQ(free.exitStatus, 1);
  const std::string result = ReadFile(path);
  ASSERT_EQ(result != original, GetParam().changesTheFile);

  const std::size_t start = StartingCap();
  ASSERT_NE(start, 0u);
  int kept = 0;
  int reached = 0;
  // Up to 12 MiB above the start: from no room for the dictionary's tables
  // to room for all of it.
  for (std::size_t cap = start; cap <= start + 12 * 1024 * 1024; cap += kStep) {
    SCOPED_TRACE("cap " + std::to_string(cap / 1024) + " KiB");
    WriteFile(path, original);
    ProgramRun run = RunRurizuvod(args, {}, cap);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    const std::string saved = ReadFile(path);
    EXPECT_TRUE(saved == original || saved == result) << saved.substr(0, 200);
    if (saved == result) {
      ++reached;
    } else {
      ++kept;
      EXPECT_TRUE(SaysMemoryKeptTheFile(run.out, path)) << run.out.substr(0, 2000);
    }
  }
  EXPECT_GT(reached, 0) << "no cap was large enough for the whole command";
  if (GetParam().changesTheFile) {
    EXPECT_GT(kept, 0) << "no cap was small enough to keep the file";
  }
}

const CommandCase kCommands[] = {
    {"merge", {"-m", "D", "F/spam", "F/ham"}, true},
    {"create", {"-c", "D", "F/spam", "F/ham"}, true},
    {"prune", {"-p", "D"}, true},
    {"score", {"-s", "D", "F/message.eml"}, false},
    {"verify", {"-v", "D", "F/ham"}, false},
};

INSTANTIATE_TEST_SUITE_P(Commands, MemoryPressure, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rurizuvod
