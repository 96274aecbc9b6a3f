// Chi-square combining: the distribution tail, the smoothed token
// probability, and the combined indicator.
#include "scoring/chi_square.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "scoring/combiner_table.h"
#include "scoring/tokenizer_calibration.h"

namespace rurizuvod {
namespace {

// The parameters the combiner table gives chi-square combining.
const ChiSquareParameters& TableParameters() {
  return CombinerFor(CombiningMethod::kChiSquare, CalculationMode::kWeight).parameters.chiSquare;
}

TEST(ChiSquareTail, KnownValues) {
  const struct {
    double chi2;
    int32_t n;  // half the degrees of freedom
    double q;
  } cases[] = {
      {10.0, 5, 0.4404932851},
      {2.0, 1, 0.3678794412},      // e^-1
      {20.0, 1, 4.539992976e-05},  // e^-10
      {100.0, 3, 2.509303552e-19},
      {1000.0, 500, 0.4940528538},
      {1600.0, 800, 0.4952983876},  // e^-800 alone underflows
      {0.5, 400, 1.0},              // capped at 1
      {0.0, 7, 1.0},
      {-3.0, 7, 1.0},
      {5.0, 0, 1.0},
  };
  for (const auto& c : cases) {
    const double q = ChiSquareTail(c.chi2, c.n);
    EXPECT_NEAR(q, c.q, c.q * 1e-9) << c.chi2 << ", 2 x " << c.n;
    EXPECT_LE(q, 1.0);
  }
}

TEST(TokenStrength, SmoothedProbabilityOrLeftOut) {
  const struct {
    const char* name;
    TokenEvidence evidence;  // found, hamCount, spamCount, hamMessages, spamMessages
    double f;                // negative: left out
  } cases[] = {
      {"all spam", {true, 0, 10, 100, 100}, 10.005 / 10.01},
      {"all ham", {true, 10, 0, 100, 100}, 0.005 / 10.01},
      {"mixed", {true, 10, 30, 1000, 1000}, 30.005 / 40.01},
      {"rates, not counts", {true, 10, 10, 100, 400}, (0.005 + 20 * 0.2) / 20.01},
      {"not found", {false, 0, 10, 100, 100}, -1},
      {"no counts", {true, 0, 0, 100, 100}, -1},
      {"too close to 0.5", {true, 9, 10, 100, 100}, -1},
      {"spam total 0", {true, 9, 5, 50, 0}, 0.005 / 14.01},
      {"both totals 0", {true, 9, 5, 0, 0}, -1},
      {"negative count counts as 0", {true, 5, -5, 100, 100}, 0.005 / 5.01},
      {"one sighting", {true, 0, 1, 100, 100}, 1.005 / 1.01},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(TokenStrength(c.evidence, TableParameters()), c.f, 1e-12) << c.name;
  }
}

TEST(CombineChiSquare, IndicatorOfHandMadeSets) {
  const struct {
    const char* name;
    std::vector<double> f;
    double indicator;
  } cases[] = {
      {"none", {}, 0.5},
      {"one token gives its own f", {0.7499375156210948}, 0.7499375156210948},
      {"all spam", {40.005 / 40.01, 20.005 / 20.01}, 0.9999996794324161},
      {"all ham", {0.005 / 30.01, 0.005 / 10.01}, 8.308691696913861e-07},
      {"mixed", {30.005 / 40.01, 0.005 / 9.01, 5.005 / 5.01}, 0.5026749677479962},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(CombineChiSquare(c.f), c.indicator, 1e-12) << c.name;
  }
}

// I(1 - f) = 1 - I(f), and no input, however extreme, gives a value outside
// [0, 1] or one that is not a number.
TEST(CombineChiSquare, SymmetricAndAlwaysANumber) {
  const std::vector<std::vector<double>> sets = {
      {0.9, 0.2, 0.65},
      {0.99, 0.98, 0.97, 0.01},
      std::vector<double>(400, 0.999),
      std::vector<double>(400, 1e-300),
      {0.0, 1.0, 0.0, 1.0, 1.0},
      {1.0},
      {0.0},
  };
  for (const std::vector<double>& f : sets) {
    std::vector<double> mirrored;
    for (double v : f) mirrored.push_back(1.0 - v);
    const double i = CombineChiSquare(f);
    EXPECT_TRUE(i >= 0.0 && i <= 1.0) << i;
    EXPECT_NEAR(CombineChiSquare(mirrored), 1.0 - i, 1e-9) << f.size() << " values from " << f[0];
  }
}

TEST(ChiSquareHead, ComplementOfTheTailExactNearOne) {
  const struct {
    double chi2;
    int32_t n;
    double logHead;  // log(1 - Q(chi2, 2n))
  } cases[] = {
      {10.0, 5, std::log(1.0 - 0.4404932851)},
      {2.0, 1, std::log(1.0 - 0.3678794412)},
      {1e-3, 1, std::log(-std::expm1(-5e-4))},       // 1 - e^-m, m tiny
      {2.0, 40, -80.0 * std::log(2.0) - 1.0 - 0.0},  // e^-1 / 40! x (1 + ...), checked below
      {0.0, 7, -std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    const double head = LogChiSquareHead(c.chi2, c.n);
    if (c.n == 40) {
      // e^-1 (1/40! + 1/41! + ...): the first term's log within 1/41.
      EXPECT_NEAR(head, -1.0 - std::lgamma(41.0), 1.0 / 40) << "m 1, n 40";
      continue;
    }
    if (std::isinf(c.logHead)) {
      EXPECT_TRUE(std::isinf(head) && head < 0) << c.chi2;
      continue;
    }
    EXPECT_NEAR(head, c.logHead, 1e-8) << c.chi2 << ", 2 x " << c.n;
  }
}

// Recommended settings with "Bayesian Token Prior"=1.
const ChiSquareParameters& PriorParameters() {
  static const Combiner combiner = CombinerForSettings(1, 2, 1, 1, 0);
  return combiner.parameters.chiSquare;
}

// A message of tokens seen only in spam, each in half the spam learned:
// while the dictionary has learned no ham, or a single one, that is no
// evidence and the message is unsure (the prior); without the prior, and
// once the ham side has learned enough, it is spam.
TEST(TokenPrior, OneSidedEvidenceCountsOnlyOnceTheOtherSideHasLearned) {
  const struct {
    const char* name;
    int32_t spamMessages;
    int32_t hamMessages;
    bool prior;
    double lowest;  // the indicator lies in [lowest, highest]
    double highest;
  } cases[] = {
      {"no ham learned, without the prior: certainty", 200, 0, false, 0.99, 1.0},
      {"no ham learned", 200, 0, true, 0.45, 0.99},
      {"one ham learned", 200, 1, true, 0.45, 0.99},
      {"many ham learned", 200, 400, true, 0.99, 1.0},
      {"no spam learned, the mirror image", 0, 200, true, 0.45, 0.99},
  };
  for (const auto& c : cases) {
    ChiSquareParameters parameters = PriorParameters();
    if (!c.prior) parameters = CombinerForSettings(1, 2, 1, 0, 0).parameters.chiSquare;
    std::vector<double> kept;
    for (int32_t token = 0; token < 30; ++token) {
      const bool spamSide = c.spamMessages > 0;
      const int32_t seen = (spamSide ? c.spamMessages : c.hamMessages) / 2 + token;
      const TokenEvidence evidence{true, spamSide ? 0 : seen, spamSide ? seen : 0, c.hamMessages,
                                   c.spamMessages};
      const double f = TokenStrength(evidence, parameters);
      if (f >= 0.0) kept.push_back(spamSide ? f : 1.0 - f);
    }
    const double indicator = CombineChiSquare(kept);
    EXPECT_GE(indicator, c.lowest) << c.name;
    EXPECT_LE(indicator, c.highest) << c.name;
  }
}

// Inside the bands at either end the spread keeps messages apart that the
// plain indicator rounds to 0 or 1, keeps their order, and leaves the
// indicator between the bands, and the bands' edges, as they were.
TEST(CombineChiSquare, SpreadBandsKeepTheOrderWhereTheIndicatorSaturates) {
  const std::vector<std::vector<double>> rising = {
      {0.6, 0.7},
      std::vector<double>(3, 0.99),
      std::vector<double>(20, 0.99),
      std::vector<double>(200, 0.99),
      std::vector<double>(200, 0.999),
      std::vector<double>(2000, 0.999),
  };
  double last = -1.0;
  for (const std::vector<double>& f : rising) {
    const double plain = CombineChiSquare(f);
    const double spread = CombineChiSquare(f, true);
    if (plain < 1.0 - kBandEdge) {
      EXPECT_DOUBLE_EQ(spread, plain) << f.size() << " x " << f[0];
    } else {
      EXPECT_GE(spread, 1.0 - kBandEdge) << f.size() << " x " << f[0];
      EXPECT_LE(spread, plain) << f.size() << " x " << f[0];
    }
    // Six decimals of SP (100 x I) tell each from the one before.
    EXPECT_GT(spread - last, 1e-8) << f.size() << " x " << f[0];
    last = spread;
    std::vector<double> mirrored;
    for (double v : f) mirrored.push_back(1.0 - v);
    EXPECT_NEAR(CombineChiSquare(mirrored, true), 1.0 - spread, 1e-12) << f.size() << " x " << f[0];
  }
  EXPECT_DOUBLE_EQ(CombineChiSquare(std::vector<double>(2000, 0.999)), 1.0);  // what the spread undoes
}

}  // namespace
}  // namespace rurizuvod
