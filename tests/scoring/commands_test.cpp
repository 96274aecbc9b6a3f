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

const std::string kFixtures = std::string(RURIZUVOD_FIXTURES) + "/commands";

// Masks times and shows the fixture folder as <fixtures>.
std::string Normalise(std::string text) {
  for (std::size_t at = text.find(kFixtures); at != std::string::npos; at = text.find(kFixtures, at)) {
    text.replace(at, kFixtures.size(), "<fixtures>");
  }
  return MaskTimes(text);
}

struct GoldenCase {
  std::vector<std::string> args;
  const char* golden;
};

TEST(ScoringCommands, GoldenOutput) {
  ScopedRegistry registry;  // empty store: every setting at its default
  const GoldenCase cases[] = {
      {{"-s", kFixtures + "/dictionary.txt", kFixtures + "/message.eml"}, "score.golden"},
      {{"-v", kFixtures + "/dictionary.txt", kFixtures + "/check"}, "verify.golden"},
  };
  for (const GoldenCase& c : cases) {
    testing::ProgramRun run = RunRurizuvod(c.args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Normalise(run.out), ReadFile(kFixtures + "/" + c.golden)) << c.golden;
  }
}

}  // namespace
}  // namespace rurizuvod
