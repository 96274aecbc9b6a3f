// Both purge passes, and the prune command end to end through the program.
#include "dictionary/dictionary_pruning.h"

#include <gtest/gtest.h>

#include <string>

#include "config/filter_settings.h"
#include "dictionary/token_index.h"
#include "platform/console.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

// One dictionary row and its message totals. stateBefore is 1 for a kept row and 0 for a row
// already purged, and the two flags say which pass should count it.
struct PurgeCase {
  const char* name;
  int32_t hamCount, spamCount, hamMessages, spamMessages;
  int32_t stateBefore;
  bool purgedByCount, purgedBySignificance;
};

// Default settings: minimum count 2, significance 0.0005.
constexpr PurgeCase kPurgeCases[] = {
    {"sum below minimum", 1, 0, 10, 10, 1, true, false},
    {"sum at minimum", 1, 1, 10, 5, 1, false, false},
    {"already purged counts again", 0, 1, 10, 10, 0, true, false},
    {"negative counts", -5, 6, 10, 10, 1, true, false},
    {"sum does not wrap", 2147483647, 1, 10, 10, 1, false, false},
    {"equal rates", 3, 3, 10, 10, 1, false, true},
    {"rates 0.1 apart", 3, 4, 10, 10, 1, false, false},
    {"thirds equal in single precision", 1, 1, 3, 3, 1, false, true},
    // 1/400 - 1/500 is 0.0005, not below it in double precision but below it in single.
    {"single precision purges", 1, 1, 400, 500, 1, false, true},
    // 13/1000 - 1/80 is 0.0005, just below it in double precision but above it in single.
    {"single precision keeps", 13, 1, 1000, 80, 1, false, false},
    {"no ham trained", 5, 5, 0, 10, 1, false, false},
    {"no messages at all", 0, 0, 0, 0, 1, true, false},
};

TEST(PurgeDictionaryTest, BothPassesCountAndMarkRows) {
  for (const PurgeCase& c : kPurgeCases) {
    SCOPED_TRACE(c.name);
    // Restores the default limits (minimum 2, significance 0.0005), since another test changes the
    // shared settings.
    Settings() = FilterSettings();
    TokenDictionary& dictionary = Dictionary();
    ClearDictionary(dictionary);
    dictionary.hamMessages = c.hamMessages;
    dictionary.spamMessages = c.spamMessages;
    dictionary.entries[0].token = CopyTokenText("token");
    dictionary.entries[0].hamCount = c.hamCount;
    dictionary.entries[0].spamCount = c.spamCount;
    dictionary.entries[0].state = c.stateBefore;
    // Only row 0 is in use, so each printed count is 0 or 1.
    dictionary.rowsUsed = 1;

    ConsoleCapture capture;
    EXPECT_EQ(PurgeDictionary(dictionary), 1);
    std::string expected = "Purged " + std::to_string(c.purgedByCount ? 1 : 0) +
                           " items (Total Sum < 2)\nPurged " +
                           std::to_string(c.purgedBySignificance ? 1 : 0) +
                           " items (Significance < 0.000500)\n";
    EXPECT_EQ(capture.Take(), expected);
    // A row stays at state 1 only if it was kept and neither pass hit it. An already purged row
    // stays at 0, yet the count pass still counts it, as in "already purged counts again".
    bool keptBefore = c.stateBefore == 1;
    EXPECT_EQ(dictionary.entries[0].state,
              keptBefore && !c.purgedByCount && !c.purgedBySignificance ? 1 : 0);
    EXPECT_EQ(dictionary.rowsUsed, 1);  // nothing is freed or renumbered
  }
}

// With minimum 5 over 10 ham and 10 spam messages: {2,2} has sum 4, below 5, and equal rates, so
// both passes count it. {3,5} has rates 0.3 and 0.5, 0.2 apart, below 0.25, so it is counted by
// significance. {0,9} survives both. That gives 1 by count and 2 by significance.
TEST(PurgeDictionaryTest, SettingsChangeThePrintedLimits) {
  Settings().minimumTokenCount = 5;
  Settings().purgeSignificance = 0.25;
  TokenDictionary& dictionary = Dictionary();
  ClearDictionary(dictionary);
  dictionary.hamMessages = 10;
  dictionary.spamMessages = 10;
  const int32_t counts[][2] = {{2, 2}, {3, 5}, {0, 9}};
  for (const auto& pair : counts) {
    TokenEntry& entry = dictionary.entries[dictionary.rowsUsed++];
    entry.hamCount = pair[0];
    entry.spamCount = pair[1];
    entry.state = 1;
  }
  ConsoleCapture capture;
  PurgeDictionary(dictionary);
  EXPECT_EQ(capture.Take(),
            "Purged 1 items (Total Sum < 5)\nPurged 2 items (Significance < 0.250000)\n");
  // Only the third row, {0,9}, keeps state 1.
  EXPECT_EQ(dictionary.entries[2].state, 1);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes past the inserted text, so a replacement that contains `from` is not
  // scanned again and cannot loop forever.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(PruneCommandTest, PrunesTheFileAndPrintsEveryStep) {
  testing::ScopedRegistry registry;
  testing::TempDir folder;
  const std::string fixtures = RURIZUVOD_FIXTURES "/pruning/";
  std::string path = folder.File("seven.tab");
  testing::WriteFile(path, testing::ReadFile(fixtures + "seven_tokens.tab"));

  testing::ProgramRun run = testing::RunRurizuvod({"-p", path});
  // A successful prune exits with status 1, and nothing is written to stderr.
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "");
  // Times in the output are masked before comparison, and each @PATH@ in the fixture becomes the
  // temporary file's path.
  EXPECT_EQ(testing::MaskTimes(run.out),
            Replace(testing::ReadFile(fixtures + "prune_seven_tokens.out"), "@PATH@", path));
  EXPECT_EQ(testing::ReadFile(path), testing::ReadFile(fixtures + "seven_tokens_pruned.tab"));

  // Pruning again keeps the five tokens and the same file.
  run = testing::RunRurizuvod({"-p", path});
  EXPECT_NE(run.out.find("Purged 0 items (Total Sum < 2)\nPurged 0 items (Significance < 0.000500)\n"),
            std::string::npos);
  EXPECT_EQ(testing::ReadFile(path), testing::ReadFile(fixtures + "seven_tokens_pruned.tab"));
}

TEST(PruneCommandTest, TrainingModeSavesInsideEveryRelease) {
  testing::ScopedRegistry registry;
  // The registry sets training mode and a minimum count of 7 under the filter key, and the run
  // picks up both settings.
  registry.Write(
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]\r\n"
      "\"Bayesian Training Mode\"=dword:00000001\r\n"
      "\"Bayesian Minimum Token Count\"=dword:00000007\r\n");
  testing::TempDir folder;
  const std::string fixtures = RURIZUVOD_FIXTURES "/pruning/";
  std::string path = folder.File("seven.tab");
  testing::WriteFile(path, testing::ReadFile(fixtures + "seven_tokens.tab"));

  testing::ProgramRun run = testing::RunRurizuvod({"-p", path});
  const std::string out = run.out;
  EXPECT_NE(out.find("Purged 3 items (Total Sum < 7)\n"), std::string::npos) << out;
  std::size_t first = out.find("Saving Dictionary...\nDictionary Saved.\nReleasing Dictionary...\n");
  ASSERT_NE(first, std::string::npos) << out;
  // A second search, starting after the first match, shows that the save-and-release sequence is
  // printed twice.
  EXPECT_NE(out.find("Saving Dictionary...\nDictionary Saved.\nReleasing Dictionary...\n", first + 1),
            std::string::npos);
  // "lonely" (1), "meeting" (6) and "balanced" (6) fall below 7.
  EXPECT_EQ(testing::ReadFile(path),
            "Token\t10\t10\r\nwinner\t7\t0\r\nagenda\t1\t9\r\nfree\t9\t2\r\nlunch\t2\t5\r\n");
}

TEST(PruneCommandTest, MissingDictionaryBecomesAnEmptyOne) {
  testing::ScopedRegistry registry;
  testing::TempDir folder;
  std::string path = folder.File("missing.tab");
  testing::ProgramRun run = testing::RunRurizuvod({"-p", path});
  // A failed load does not stop the run. Pruning goes on with an empty dictionary and writes only
  // the header row.
  EXPECT_NE(run.out.find("Loading Dictionary...\n\nLoading Dictionary Failed.\nDictionary Loaded.\n"
                         "Clensing Dictionary\nPurged 0 items"),
            std::string::npos);
  EXPECT_EQ(testing::ReadFile(path), "Token\t0\t0\r\n");
}

TEST(PruneCommandTest, OverlongPathIsRefusedAndNothingIsTouched) {
  testing::ScopedRegistry registry;
  testing::TempDir folder;
  std::string file = folder.File("kept.tab");
  const std::string contents = "Token\t1\t1\r\nlonely\t1\t0\r\n";
  testing::WriteFile(file, contents);
  // The same file, named through enough "./" to pass 1023 bytes.
  std::string path = folder.path();
  while (path.size() < 1030) path += "/.";
  path += "/kept.tab";

  testing::ProgramRun run = testing::RunRurizuvod({"-p", path});
  EXPECT_NE(run.out.find("Prune " + path + " \nDictionary path refused: longer than 1023 bytes: "),
            std::string::npos);
  // No "Loading" line appears, so the path is refused before the dictionary is read, which is why
  // the file below is unchanged.
  EXPECT_EQ(run.out.find("Loading"), std::string::npos);
  EXPECT_EQ(testing::ReadFile(file), contents);
}

}  // namespace
}  // namespace rurizuvod
