// The score header's name, in any letter case, and its line.
#include "hostkit/score_header.h"

#include <gtest/gtest.h>

namespace rurizuvod::hostkit {
namespace {

TEST(ScoreHeader, NamesAndLinesMatchWithoutCase) {
  // The name is matched whole, ignoring letter case: one byte added or one byte missing is no
  // match.
  EXPECT_TRUE(IsScoreHeaderName("x-qv-bayesian"));
  EXPECT_TRUE(IsScoreHeaderName("X-QV-BAYESIAN"));
  EXPECT_FALSE(IsScoreHeaderName("X-QV-Bayesian2"));
  EXPECT_FALSE(IsScoreHeaderName("X-QV-Bayesia"));

  // A line matches when the name is followed by optional spaces or tabs and a colon; whatever
  // comes after the colon is ignored.
  EXPECT_TRUE(IsScoreHeaderLine("X-QV-Bayesian: 1\r\n"));
  EXPECT_TRUE(IsScoreHeaderLine("x-qv-bayesian:"));
  EXPECT_FALSE(IsScoreHeaderLine("X-QV-Bayesian-Note: kept\n"));
  EXPECT_FALSE(IsScoreHeaderLine("X-QV-Bayesian"));
  // A line that begins with a space is not read as this header.
  EXPECT_FALSE(IsScoreHeaderLine(" X-QV-Bayesian: folded\n"));
  EXPECT_TRUE(IsScoreHeaderLine("X-QV-Bayesian : 0.0\r\n"));
  EXPECT_TRUE(IsScoreHeaderLine("x-QV-bayesian \t :0.0\n"));
  EXPECT_FALSE(IsScoreHeaderLine("X-QV-Bayesian x: 1\n"));
}

// Decided on a line's first bytes, or undecided while more could make it one.
TEST(ScoreHeader, MatchesOnTheStartOfALine) {
  // kUndecided holds while more bytes could still make a header line, kYes comes once the colon is
  // reached, and kNo as soon as a byte rules it out. For example, a newline before the colon gives
  // kNo, and "Subject" is already decided by its first byte.
  const struct {
    const char* start;
    HeaderLineMatch match;
  } cases[] = {
      {"", HeaderLineMatch::kUndecided},
      {"x-qv", HeaderLineMatch::kUndecided},
      {"X-QV-Bayesian", HeaderLineMatch::kUndecided},
      {"X-QV-Bayesian  \t", HeaderLineMatch::kUndecided},
      {"X-QV-Bayesian:", HeaderLineMatch::kYes},
      {"X-QV-Bayesian \t:", HeaderLineMatch::kYes},
      {"X-QV-Bayesian-", HeaderLineMatch::kNo},
      {"X-QV-Bayesian \n", HeaderLineMatch::kNo},
      {"Subject", HeaderLineMatch::kNo},
      {"X-QV-", HeaderLineMatch::kUndecided},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchScoreHeaderLine(c.start), c.match) << c.start;
}

TEST(ScoreHeader, LineCarriesTheValueAndTheLineEnd) {
  // The value and the line end are placed verbatim after the name, the colon and one space, which
  // is kept even when the value is empty.
  EXPECT_EQ(ScoreHeaderLine("99.000000", "\r\n"), "X-QV-Bayesian: 99.000000\r\n");
  EXPECT_EQ(ScoreHeaderLine("", "\n"), "X-QV-Bayesian: \n");
}

}  // namespace
}  // namespace rurizuvod::hostkit
