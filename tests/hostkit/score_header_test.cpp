// The score header's name, in any letter case, and its line.
#include "hostkit/score_header.h"

#include <gtest/gtest.h>

namespace rurizuvod::hostkit {
namespace {

TEST(ScoreHeader, NamesAndLinesMatchWithoutCase) {
  EXPECT_TRUE(IsScoreHeaderName("x-qv-bayesian"));
  EXPECT_TRUE(IsScoreHeaderName("X-QV-BAYESIAN"));
  EXPECT_FALSE(IsScoreHeaderName("X-QV-Bayesian2"));
  EXPECT_FALSE(IsScoreHeaderName("X-QV-Bayesia"));

  EXPECT_TRUE(IsScoreHeaderLine("X-QV-Bayesian: 1\r\n"));
  EXPECT_TRUE(IsScoreHeaderLine("x-qv-bayesian:"));
  EXPECT_FALSE(IsScoreHeaderLine("X-QV-Bayesian-Note: kept\n"));
  EXPECT_FALSE(IsScoreHeaderLine("X-QV-Bayesian"));
  EXPECT_FALSE(IsScoreHeaderLine(" X-QV-Bayesian: folded\n"));
}

TEST(ScoreHeader, LineCarriesTheValueAndTheLineEnd) {
  EXPECT_EQ(ScoreHeaderLine("99.000000", "\r\n"), "X-QV-Bayesian: 99.000000\r\n");
  EXPECT_EQ(ScoreHeaderLine("", "\n"), "X-QV-Bayesian: \n");
}

}  // namespace
}  // namespace rurizuvod::hostkit
