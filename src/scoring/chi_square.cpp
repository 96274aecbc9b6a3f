// Chi-square combining: the smoothed token probability, the tail of the
// chi-square distribution, and Fisher's combination on both sides.
#include "scoring/chi_square.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "dictionary/token_list.h"

namespace rurizuvod {
namespace {

double Rate(int32_t count, int32_t total) {
  if (total <= 0 || count <= 0) return 0.0;
  return static_cast<double>(count) / total;
}

// p: the token's spam rate over the sum of its spam and ham rates; negative
// when neither side tells anything.
double SpamShare(const TokenEvidence& evidence, double shared) {
  if (shared <= 0.0) {
    const double b = Rate(evidence.spamCount, evidence.spamMessages);
    const double g = Rate(evidence.hamCount, evidence.hamMessages);
    return b + g > 0.0 ? b / (b + g) : -1.0;
  }
  // A side that has learned few messages says little about a token it has
  // not seen: its rate stays near the rate of all messages, so one-sided
  // evidence counts only as far as the other side could have shown it.
  const double spam = std::max(evidence.spamCount, 0);
  const double ham = std::max(evidence.hamCount, 0);
  const double spamMessages = std::max(evidence.spamMessages, 0);
  const double hamMessages = std::max(evidence.hamMessages, 0);
  if (!(spam + ham > 0.0) || !(spamMessages + hamMessages > 0.0)) return -1.0;
  const double all = (spam + ham) / (spamMessages + hamMessages);
  const double b = (spam + shared * all) / (spamMessages + shared);
  const double g = (ham + shared * all) / (hamMessages + shared);
  return b / (b + g);
}

// Terms of the head sum at most: it converges long before.
constexpr int32_t kHeadTerms = 100000;

// log(e^a + e^b).
double LogSum(double a, double b) {
  const double high = std::max(a, b);
  if (high == -std::numeric_limits<double>::infinity()) return high;
  return high + std::log(std::exp(a - high) + std::exp(b - high));
}

// A distance d from 0 or 1 within the band (log d at most log kBandEdge) as
// kBandEdge / (1 + ln(kBandEdge / d)): the same at the band's edge, and
// falling with each factor of e, so that distances of 1e-10 and 1e-300 stay
// apart at the six decimals of an SP.
double SpreadInBand(double logDistance) {
  const double below = std::max(0.0, std::log(kBandEdge) - logDistance);
  return kBandEdge / (1.0 + below);
}

}  // namespace

double ChiSquareTail(double chi2, int32_t n) { return std::min(1.0, std::exp(LogChiSquareTail(chi2, n))); }

double LogChiSquareTail(double chi2, int32_t n) {
  if (!(chi2 > 0.0) || n <= 0) return 0.0;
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
  return std::min(0.0, largest + std::log(sum));
}

double LogChiSquareHead(double chi2, int32_t n) {
  if (!(chi2 > 0.0) || n <= 0) return -std::numeric_limits<double>::infinity();
  const double tail = LogChiSquareTail(chi2, n);
  // Where the tail is well below 1, its complement is exact enough.
  if (tail < std::log(0.5)) return std::log1p(-std::exp(tail));
  // Else e^-m times the sum of m^i / i! from i = n on: the terms fall from
  // the first on (m is then below n, near enough), summed in log space.
  const double m = chi2 / 2.0;
  const double logM = std::log(m);
  double logTerm = -m + n * logM - std::lgamma(n + 1.0);
  const double first = logTerm;
  double sum = 1.0;
  for (int32_t i = n + 1; i < n + kHeadTerms; ++i) {
    logTerm += logM - std::log(static_cast<double>(i));
    const double ratio = std::exp(logTerm - first);
    sum += ratio;
    if (ratio < sum * 1e-17) break;
  }
  return std::min(0.0, first + std::log(sum));
}

double TokenStrength(const TokenEvidence& evidence, const ChiSquareParameters& parameters) {
  if (!evidence.found) return -1.0;
  const double p = SpamShare(evidence, parameters.sharedRate);
  if (p < 0.0) return -1.0;
  const double n = static_cast<double>(std::max(evidence.spamCount, 0)) + std::max(evidence.hamCount, 0);
  const double s = parameters.strength;
  const double f = (s * parameters.assumed + n * p) / (s + n);
  if (!(std::fabs(f - 0.5) >= parameters.minimumDeviation)) return -1.0;
  return std::clamp(f, kChiSquareFloor, 1.0 - kChiSquareFloor);
}

double CombineChiSquare(std::span<const double> strengths, bool spreadBands) {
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
  if (!spreadBands || (indicator > kBandEdge && indicator < 1.0 - kBandEdge)) {
    return std::clamp(indicator, 0.0, 1.0);
  }
  // I = (A + 1 - B) / 2 with A and B the two tails: the distance of I from
  // its nearer end, (A + head of B) / 2 or (head of A + B) / 2, in log space,
  // where it neither rounds to 0 nor underflows.
  const double spamTail = LogChiSquareTail(-2.0 * logSpam, n);
  const double hamTail = LogChiSquareTail(-2.0 * logHam, n);
  if (indicator >= 1.0 - kBandEdge) {
    return 1.0 - SpreadInBand(LogSum(LogChiSquareHead(-2.0 * logSpam, n), hamTail) - std::log(2.0));
  }
  return SpreadInBand(LogSum(spamTail, LogChiSquareHead(-2.0 * logHam, n)) - std::log(2.0));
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
  result->probability =
      CombineChiSquare(std::span<const double>(kept.data(), count), parameters.chiSquare.spreadBands);
}

}  // namespace rurizuvod
