// The -c and -m commands through the real executable: whole output and the
// dictionary file written.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::MakeFolder;
using testing::MaskTimes;
using testing::ReadFile;
using testing::RunRurizuvod;
using testing::ScopedRegistry;
using testing::TempDir;
using testing::WriteFile;

const std::string kFixtures = std::string(RURIZUVOD_FIXTURES) + "/commands";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class TrainingCommands : public ::testing::Test {
 protected:
  std::string Run(const std::vector<std::string>& args) {
    testing::ProgramRun run = RunRurizuvod(args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    return MaskTimes(Replace(Replace(run.out, kFixtures, "<fixtures>"), dir_.path(), "<tmp>"));
  }
  ScopedRegistry registry_;  // empty store: every setting at its default
  TempDir dir_;
};

TEST_F(TrainingCommands, CreateGoldenOutput) {
  std::string out = Run({"-c", dir_.File("new.txt"), kFixtures + "/spam", kFixtures + "/ham"});
  EXPECT_EQ(out, ReadFile(kFixtures + "/create.golden"));
  EXPECT_EQ(ReadFile(dir_.File("new.txt")), ReadFile(kFixtures + "/create.dictionary"));
}

TEST_F(TrainingCommands, MergeKeepsAndAddsTotals) {
  WriteFile(dir_.File("merged.txt"), ReadFile(kFixtures + "/dictionary.txt"));  // 10 spam, 20 ham
  std::string out = Run({"-m", dir_.File("merged.txt"), kFixtures + "/spam", kFixtures + "/ham"});
  EXPECT_EQ(out, ReadFile(kFixtures + "/merge.golden"));
  EXPECT_EQ(ReadFile(dir_.File("merged.txt")), ReadFile(kFixtures + "/merge.dictionary"));
}

TEST_F(TrainingCommands, CreateOnTwoEmptyFolders) {
  MakeFolder(dir_.File("spam"));
  MakeFolder(dir_.File("ham"));
  std::string out = Run({"-c", dir_.File("empty.txt"), dir_.File("spam"), dir_.File("ham")});
  EXPECT_NE(out.find("Ham added=0, Spam added=0\n\n"), std::string::npos);
  EXPECT_NE(out.find("\nDictionary Creation Completed:\nTime Taken: N milliseconds\n"
                     "Files Parsed: 0\nDictionary Size: 0 tokens\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadFile(dir_.File("empty.txt")), "Token\t0\t0\r\n");
}

// Message totals stop at the int32 limit, as the token counts do.
TEST_F(TrainingCommands, MergeSaturatesTotalsAtTheLimit) {
  struct Case {
    std::string header;
    std::string saved;
  };
  const Case cases[] = {
      {"Token\t2147483647\t2147483647\r\n", "Token\t2147483647\t2147483647\r\n"},
      {"Token\t2147483646\t2147483600\r\n", "Token\t2147483647\t2147483602\r\n"},
  };
  for (const Case& c : cases) {
    WriteFile(dir_.File("full.txt"), c.header + "prize\t4\t0\r\n");
    Run({"-m", dir_.File("full.txt"), kFixtures + "/spam", kFixtures + "/ham"});
    const std::string saved = ReadFile(dir_.File("full.txt"));
    EXPECT_EQ(saved.substr(0, c.saved.size()), c.saved) << c.header;
  }
}

}  // namespace
}  // namespace rurizuvod
