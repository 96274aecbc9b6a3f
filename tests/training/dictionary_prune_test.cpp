// The prune command end to end through the program.
#include "training/dictionary_prune.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

// Same helper as in the commands test: every occurrence is replaced, and the search resumes past
// the inserted text.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(PruneCommandTest, PrunesTheFileAndPrintsEveryStep) {
  testing::ScopedRegistry registry;
  testing::TempDir folder;
  // The string literals join at compile time into the fixture folder path.
  const std::string fixtures = RURIZUVOD_FIXTURES "/pruning/";
  std::string path = folder.File("seven.tab");
  testing::WriteFile(path, testing::ReadFile(fixtures + "seven_tokens.tab"));

  testing::ProgramRun run = testing::RunRurizuvod({"-p", path});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "");
  // The expected output names the dictionary as "@PATH@", which is replaced by the temp path
  // before comparing; times are masked.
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
  // With training mode on and a minimum token count of 7, rows whose spam plus ham total is under
  // 7 are purged.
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
  // The save-and-release sequence must appear at least twice; the second search starts one byte
  // past the first match.
  std::size_t first = out.find("Saving Dictionary...\nDictionary Saved.\nReleasing Dictionary...\n");
  ASSERT_NE(first, std::string::npos) << out;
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
  // A missing file makes the load fail, but the prune goes on with an empty dictionary and saves a
  // header-only file.
  testing::ProgramRun run = testing::RunRurizuvod({"-p", path});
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
  // No "Loading" line means the path was refused before any load was tried.
  EXPECT_EQ(run.out.find("Loading"), std::string::npos);
  EXPECT_EQ(testing::ReadFile(file), contents);
}

}  // namespace
}  // namespace rurizuvod
