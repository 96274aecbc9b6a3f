// The -s and -v commands through the real executable, compared whole.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::MaskTimes;
using testing::ReadFile;
using testing::RunRurizuvod;
using testing::ScopedRegistry;

// Tests run from any build folder: RURIZUVOD_FIXTURES supplies the absolute path, and both the
// inputs and the golden files sit in its "commands" subfolder.
const std::string kFixtures = std::string(RURIZUVOD_FIXTURES) + "/commands";

// Masks times and shows the fixture folder as <fixtures>.
std::string Normalise(std::string text) {
  // Each search restarts at the replaced position, so every occurrence of the fixture path in the
  // output becomes "<fixtures>" and the golden files do not depend on where the build keeps them.
  for (std::size_t at = text.find(kFixtures); at != std::string::npos; at = text.find(kFixtures, at)) {
    text.replace(at, kFixtures.size(), "<fixtures>");
  }
  // Paths are replaced before the times are masked, so the comparison sees a fixed placeholder for
  // both.
  return MaskTimes(text);
}

// One command-line run: its arguments, and the file under kFixtures its standard output must equal
// once normalised.
struct GoldenCase {
  std::vector<std::string> args;
  const char* golden;
};

// Each run must exit with status 1, write nothing to standard error, and print exactly the golden
// file; the file name is added to a failure message so it shows which case broke.
void ExpectGoldenOutput(const GoldenCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const GoldenCase& c = cases[i];
    testing::ProgramRun run = RunRurizuvod(c.args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Normalise(run.out), ReadFile(kFixtures + "/" + c.golden)) << c.golden;
  }
}

// Builds a registry-export text with CRLF line endings: header, blank line, then the filter's key
// section followed by `values`, which must bring their own CRLF after each value line.
std::string FilterKeyFile(const std::string& values) {
  return "REGEDIT4\r\n\r\n[HKEY_LOCAL_"
         "MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\"
         "MTAFILTER]\r\n" +
         values;
}

TEST(ScoringCommands, GoldenOutput) {
  // With no stored values, the two runs show the default combiner and tokenizer.
  ScopedRegistry registry;  // empty store: every setting at its default
  const GoldenCase cases[] = {
      {{"-s", kFixtures + "/dictionary.txt", kFixtures + "/message.eml"}, "score.golden"},
      {{"-v", kFixtures + "/dictionary.txt", kFixtures + "/check"}, "verify.golden"},
  };
  ExpectGoldenOutput(cases, std::size(cases));
}

// The opt-ins stored as 0 change nothing; chi-square combining changes only
// the mode line and SP.
TEST(ScoringCommands, GoldenOutputWithTheOptInValuesStored) {
  // Each case stores its values and then repeats both the -s and the -v run against the same
  // inputs.
  const struct {
    const char* values;
    GoldenCase score;
    GoldenCase verify;
  } cases[] = {
      {"\"Bayesian Combining Method\"=dword:00000000\r\n\"Bayesian Header Tokens\"=dword:00000000\r\n",
       {{"-s", kFixtures + "/dictionary.txt", kFixtures + "/message.eml"}, "score.golden"},
       {{"-v", kFixtures + "/dictionary.txt", kFixtures + "/check"}, "verify.golden"}},
      {"\"Bayesian Combining Method\"=dword:00000001\r\n",
       {{"-s", kFixtures + "/dictionary.txt", kFixtures + "/message.eml"}, "score_chi_square.golden"},
       {{"-v", kFixtures + "/dictionary.txt", kFixtures + "/check"}, "verify_chi_square.golden"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    // Each case gets a fresh store, so values written by one case do not reach the next.
    ScopedRegistry registry;
    registry.Write(FilterKeyFile(c.values));
    // Copied into an array so the shared helper can check both runs in turn.
    const GoldenCase runs[] = {c.score, c.verify};
    ExpectGoldenOutput(runs, std::size(runs));
  }
}

}  // namespace
}  // namespace rurizuvod
