/*
 * Tests VerifyFolder and BandOf. Each test loads a four-line dictionary, runs VerifyFolder on a
 * prepared folder and compares the captured output, with timings masked. That output holds a mode
 * line per scored file, a ten-band histogram and a summary, and the return value is the count of
 * files verified.
 */
#include "scoring/verify_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "config/filter_settings.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::MakeFolder;
using testing::MaskTimes;
using testing::TempDir;
using testing::WriteFile;

// BandOf takes the tens digit of SP and clamps it to 0 through 9: 89.999999 gives 8, while 100,
// 1e300 and infinity give 9. Negatives and NaN give 0.
TEST(BandOf, EdgesAndOutOfRangeValues) {
  const struct {
    double sp;
    int band;
  } cases[] = {{0.0, 0},   {0.3, 0},  {9.999999, 0}, {10.0, 1},     {40.0, 4},   {89.999999, 8},
               {90.0, 9},  {99.5, 9}, {100.0, 9},    {-0.5, 0},     {-250.0, 0}, {100.5, 9},
               {1e300, 9}, {NAN, 0},  {INFINITY, 9}, {-INFINITY, 0}};
  for (const auto& c : cases) EXPECT_EQ(BandOf(c.sp), c.band) << c.sp;
}

// Builds the expected histogram: a "Results: " line ending in \r\n, then one line for each of 0%
// through 90%.
std::string Histogram(const int (&bands)[10]) {
  std::string out = "Results: \r\n";
  for (int b = 0; b < 10; ++b)
    out += "Percentile: " + std::to_string(b * 10) + "% " + std::to_string(bands[b]) + "\n";
  return out;
}

class VerifyFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With totals of 10 and 10, "prize" scores 0.99, "agenda" 0.01, "meeting" (4, 4) 0.5 and
    // unknown words 0.4.
    WriteFile(dir_.File("dict.txt"), "Token\t10\t10\nprize\t5\t0\nagenda\t0\t9\nmeeting\t4\t4\n");
    ConsoleCapture capture;
    LoadDictionary(Dictionary(), dir_.File("dict.txt").c_str());
  }
  std::string Verify(const std::string& folder, int32_t* files) {
    ConsoleCapture capture;
    *files = VerifyFolder(Dictionary(), folder.c_str());
    // MaskTimes turns the measured time into "N", so the output can be compared exactly.
    return MaskTimes(capture.Take());
  }
  TempDir dir_;
};

TEST_F(VerifyFolderTest, ScoresFilesSkipsDotFilesAndFoldersAndBandsTheScores) {
  std::string folder = dir_.File("mail");
  MakeFolder(folder);
  WriteFile(folder + "/a-spam.eml", "\nprize prize\n");
  WriteFile(folder + "/b-ham.eml", "\nagenda\n");
  WriteFile(folder + "/c-even.eml", "\nmeeting\n");
  WriteFile(folder + "/d-unknown.eml", "\nnothing known\n");
  WriteFile(folder + "/.hidden.eml", "\nprize\n");
  MakeFolder(folder + "/sub");
  WriteFile(folder + "/sub/e.eml", "\nprize\n");
  // A link to nothing cannot be opened: the failure record, counted but banded nowhere.
  ASSERT_EQ(::symlink("/nonexistent/target", (folder + "/z-broken").c_str()), 0);

  int32_t files = 0;
  std::string out = Verify(folder, &files);
  // The bands hold 0.01→0, 0.4→4, 0.5→5 and 0.99→9. The broken link prints its name with no score
  // and counts among the 5 files, while the dot file and the subfolder's file are neither printed
  // nor counted.
  const int bands[10] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 1};
  EXPECT_EQ(out,
            "a-spam.eml:  W: 0.990000\n"
            "b-ham.eml:  W: 0.010000\n"
            "c-even.eml:  W: 0.500000\n"
            "d-unknown.eml:  W: 0.400000\n"
            "z-broken: " +
                Histogram(bands) +
                "\nDictionary Verify Completed:\n"
                "Time Taken: N milliseconds\n"
                "Verified: 5 files\n"
                "Dictionary Size: 3 tokens\n");
  EXPECT_EQ(files, 5);
}

TEST_F(VerifyFolderTest, EmptyMissingAndOverlongFolders) {
  int32_t files = -1;
  std::string empty = dir_.File("empty");
  MakeFolder(empty);
  const int zero[10] = {};
  EXPECT_EQ(Verify(empty, &files), Histogram(zero) +
                                       "\nDictionary Verify Completed:\nTime Taken: N milliseconds\n"
                                       "Verified: 0 files\nDictionary Size: 3 tokens\n");
  EXPECT_EQ(files, 0);

  // A missing folder prints nothing at all, not even the histogram, and returns 0.
  EXPECT_EQ(Verify(dir_.File("missing"), &files), "");
  EXPECT_EQ(files, 0);

  // A folder whose file paths would pass 1023 bytes is refused whole.
  std::string deep = dir_.path();
  // Segments of up to 200 'd' characters are appended until the path is exactly 1000 bytes.
  while (deep.size() < 1000) {
    deep.push_back('/');
    deep.append(std::min<std::size_t>(200, 1000 - deep.size()), 'd');
    MakeFolder(deep);
  }
  ASSERT_EQ(deep.size(), 1000u);
  // 1000 + "/" + 22 gives a 1023-byte file path.
  WriteFile(deep + "/" + std::string(22, 'm'), "\nprize\n");  // 1023 bytes: fits
  EXPECT_NE(Verify(deep, &files).find("Verified: 1 files\n"), std::string::npos);
  // One 1024-byte path refuses the whole folder: the 1023-byte file is not verified either, and no
  // histogram is printed.
  WriteFile(deep + "/" + std::string(23, 'n'), "\nprize\n");  // 1024 bytes: refused
  std::string refused = Verify(deep, &files);
  EXPECT_EQ(files, 0);
  EXPECT_EQ(refused.rfind("Folder path refused", 0), 0u) << refused;
  EXPECT_EQ(refused.find("Results"), std::string::npos);
}

TEST_F(VerifyFolderTest, ReadsTheCalculationModeAfresh) {
  // The registry value sets calculation mode 0. VerifyFolder reads it over the in-memory 2, so the
  // line starts with "R:" and Settings() shows 0 afterwards.
  testing::ScopedRegistry registry;
  registry.Write(
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]\r\n"
      "\"Bayesian Calculation Mode\"=dword:00000000\r\n");
  Settings().calculationMode = 2;
  std::string folder = dir_.File("one");
  MakeFolder(folder);
  WriteFile(folder + "/m.eml", "\nprize\n");
  int32_t files = 0;
  EXPECT_EQ(Verify(folder, &files).rfind("m.eml: R: 0.990000\n", 0), 0u);
  EXPECT_EQ(Settings().calculationMode, 0);
}

}  // namespace
}  // namespace rurizuvod
