// Chi-square combining: the distribution tail, the smoothed token
// probability, and the combined indicator.
#include "scoring/chi_square.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scoring/combiner_table.h"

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

}  // namespace
}  // namespace rurizuvod
