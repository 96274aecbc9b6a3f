// The -c and -m commands through the real executable: whole output and the
// dictionary file written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Fixture root given by the build; Run shows this prefix in output as "<fixtures>", so golden
// files hold no machine path.
const std::string kFixtures = std::string(RURIZUVOD_FIXTURES) + "/commands";

// Replaces every occurrence; the search resumes just past the inserted text, so a `to` that
// contains `from` is not replaced again, e.g. Replace("aXa", "a", "<a>") gives "<a>X<a>".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class TrainingCommands : public ::testing::Test {
 protected:
  // Each run must end with exit status 1 and an empty stderr; stdout is returned with the fixture
  // root and temp folder masked and times replaced, so it can be compared as a whole.
  std::string Run(const std::vector<std::string>& args) {
    testing::ProgramRun run = RunRurizuvod(args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    return MaskTimes(Replace(Replace(run.out, kFixtures, "<fixtures>"), dir_.path(), "<tmp>"));
  }
  ScopedRegistry registry_;  // empty store: every setting at its default
  // Its path is masked as "<tmp>" in Run's output.
  TempDir dir_;
};

// Both the printed output and the written dictionary are compared byte for byte with the golden
// files.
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

// No dictionary exists at the path beforehand, so even a create that reads nothing writes a
// header-only file.
TEST_F(TrainingCommands, CreateOnTwoEmptyFolders) {
  MakeFolder(dir_.File("spam"));
  MakeFolder(dir_.File("ham"));
  std::string out = Run({"-c", dir_.File("empty.txt"), dir_.File("spam"), dir_.File("ham")});
  // One progress line with zero counts, then the blank line that ends the walk.
  EXPECT_NE(out.find("Ham added=0, Spam added=0\n\n"), std::string::npos);
  EXPECT_NE(out.find("\nDictionary Creation Completed:\nTime Taken: N milliseconds\n"
                     "Files Parsed: 0\nDictionary Size: 0 tokens\n"),
            std::string::npos)
      << out;
  // Header totals are 0 and lines end in CRLF.
  EXPECT_EQ(ReadFile(dir_.File("empty.txt")), "Token\t0\t0\r\n");
}

// A create that reads no message leaves a dictionary that is there as it
// was, and says why; "Files Parsed: 0" follows as before.
TEST_F(TrainingCommands, CreateFromNothingKeepsAnExistingDictionary) {
  const std::string good = ReadFile(kFixtures + "/dictionary.txt");
  MakeFolder(dir_.File("empty"));
  WriteFile(dir_.File("plain-file"), "not a folder\n");
  MakeFolder(dir_.File("locked"));
  WriteFile(dir_.File("locked/m1"), "\nwinner\n");
  ASSERT_EQ(::chmod(dir_.File("locked").c_str(), 0), 0);
  struct Case {
    const char* what;
    std::string spam;
    std::string ham;
    // Skipped below when the effective user is root.
    bool needsPermissions;  // root reads the folder anyway
  };
  const Case cases[] = {
      {"a missing spam folder", dir_.File("missing"), kFixtures + "/ham", false},
      {"a missing ham folder", kFixtures + "/spam", dir_.File("missing"), false},
      {"a file for a folder", dir_.File("plain-file"), kFixtures + "/ham", false},
      {"two empty folders", dir_.File("empty"), dir_.File("empty"), false},
      {"spam but no ham", kFixtures + "/spam", dir_.File("empty"), false},
      {"a folder that cannot be read", dir_.File("locked"), kFixtures + "/ham", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsPermissions && ::geteuid() == 0) continue;
    const std::string path = dir_.File("dict.txt");
    // The good dictionary is written again before each case, so every case starts from the same
    // file.
    WriteFile(path, good);
    const std::string out = Run({"-c", path, c.spam, c.ham});
    EXPECT_NE(
        out.find("\nDictionary <tmp>/dict.txt left unchanged: no message was read from the spam and ham "
                 "folders\nReleasing Dictionary...\n"),
        std::string::npos)
        << out;
    // The completion summary is still printed after the refusal.
    EXPECT_NE(out.find("\nFiles Parsed: 0\nDictionary Size: 0 tokens\n"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(path), good);
  }
  ::chmod(dir_.File("locked").c_str(), 0700);

  // One message read is enough to replace it.
  const std::string path = dir_.File("dict.txt");
  WriteFile(path, good);
  // The spam folder is empty but the ham folder has messages, so a save happens.
  const std::string out = Run({"-c", path, dir_.File("empty"), kFixtures + "/ham"});
  EXPECT_EQ(out.find("left unchanged"), std::string::npos) << out;
  // A prefix check: the new header starts with a spam total of 0.
  EXPECT_EQ(ReadFile(path).rfind("Token\t0\t", 0), 0u);
}

// Message totals stop at the int32 limit, as the token counts do.
TEST_F(TrainingCommands, MergeSaturatesTotalsAtTheLimit) {
  struct Case {
    std::string header;
    std::string saved;
  };
  // The second case shows the rule: 2147483646 plus the fixture's spam messages stops at
  // 2147483647, while 2147483600 plus two ham messages gives 2147483602.
  const Case cases[] = {
      {"Token\t2147483647\t2147483647\r\n", "Token\t2147483647\t2147483647\r\n"},
      {"Token\t2147483646\t2147483600\r\n", "Token\t2147483647\t2147483602\r\n"},
  };
  for (const Case& c : cases) {
    WriteFile(dir_.File("full.txt"), c.header + "prize\t4\t0\r\n");
    // Run's own expectations still check the exit status and stderr.
    Run({"-m", dir_.File("full.txt"), kFixtures + "/spam", kFixtures + "/ham"});
    const std::string saved = ReadFile(dir_.File("full.txt"));
    // Only the header prefix is compared; the token rows that follow are not part of this check.
    EXPECT_EQ(saved.substr(0, c.saved.size()), c.saved) << c.header;
  }
}

}  // namespace
}  // namespace rurizuvod
