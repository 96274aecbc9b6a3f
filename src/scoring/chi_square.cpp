// Chi-square combining: the smoothed token probability, the tail of the
// chi-square distribution, and Fisher's combination on both sides.
#include "scoring/chi_square.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dictionary/token_list.h"

namespace rurizuvod {
namespace {

double Rate(int32_t count, int32_t total) {
  if (total <= 0 || count <= 0) return 0.0;
  return static_cast<double>(count) / total;
}

}  // namespace

double ChiSquareTail(double chi2, int32_t n) {
  if (!(chi2 > 0.0) || n <= 0) return 1.0;
  const double m = chi2 / 2.0;
  const double logM = std::log(m);
  // Terms e^-m m^i / i!, kept as logarithms and summed relative to the
  // largest seen so far, so e^-m underflowing on its own loses nothing.
  double logTerm = -m;
  double largest = logTerm;
  double sum = 1.0;
  for (int32_t i = 1; i < n; ++i) {
    logTerm += logM - std::log(static_cast<double>(i));
    if (logTerm > largest) {
      sum = sum * std::exp(largest - logTerm) + 1.0;
      largest = logTerm;
    } else {
      sum += std::exp(logTerm - largest);
    }
  }
  return std::min(1.0, std::exp(largest + std::log(sum)));
}

double TokenStrength(const TokenEvidence& evidence, const ChiSquareParameters& parameters) {
  if (!evidence.found) return -1.0;
  const double b = Rate(evidence.spamCount, evidence.spamMessages);
  const double g = Rate(evidence.hamCount, evidence.hamMessages);
  if (!(b + g > 0.0)) return -1.0;
  const double p = b / (b + g);
  const double n = static_cast<double>(std::max(evidence.spamCount, 0)) + std::max(evidence.hamCount, 0);
  const double s = parameters.strength;
  const double f = (s * parameters.assumed + n * p) / (s + n);
  if (!(std::fabs(f - 0.5) >= parameters.minimumDeviation)) return -1.0;
  return std::clamp(f, kChiSquareFloor, 1.0 - kChiSquareFloor);
}

double CombineChiSquare(std::span<const double> strengths) {
  if (strengths.empty()) return 0.5;
  double logSpam = 0.0;
  double logHam = 0.0;
  for (double f : strengths) {
    f = std::clamp(f, kChiSquareFloor, 1.0 - kChiSquareFloor);
    logSpam += std::log(f);
    logHam += std::log1p(-f);
  }
  const auto n = static_cast<int32_t>(strengths.size());
  const double indicator = (1.0 + ChiSquareTail(-2.0 * logSpam, n) - ChiSquareTail(-2.0 * logHam, n)) / 2.0;
  return std::clamp(indicator, 0.0, 1.0);
}

void CombineByChiSquare(std::span<TokenScore> records, const MessageTotals& totals,
                        const CombinerParameters& parameters, ScoreResult* result) {
  std::array<double, kTokenListCapacity> kept;
  std::size_t count = 0;
  for (TokenScore& record : records) {
    record.strength = TokenStrength(EvidenceOf(record.counts, totals), parameters.chiSquare);
    record.taken = record.strength >= 0.0 && count < kept.size() ? 1 : 0;
    if (record.taken != 0) kept[count++] = record.strength;
  }
  result->probability = CombineChiSquare(std::span<const double>(kept.data(), count));
}

}  // namespace rurizuvod
