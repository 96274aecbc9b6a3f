// Chi-square combining, the opt-in alternative to the calculation modes:
// every known token that tells something gets a smoothed spam probability f,
// and the f values are combined by Fisher's method on both sides.
//
// Contract: nothing here yields a value that is not a number or infinite.
// TokenStrength gives f in [kChiSquareFloor, 1 - kChiSquareFloor], or a
// negative value for a token that is left out; CombineChiSquare gives the
// indicator I in [0, 1], 0.5 for no tokens.
#pragma once

#include <cstdint>
#include <span>

#include "dictionary/token_counts.h"
#include "message/score_result.h"
#include "scoring/combiner.h"
#include "scoring/token_score.h"

namespace rurizuvod {

inline constexpr double kChiSquareFloor = 1e-15;

// Q(chi2, 2n): the chance that a chi-square variable of 2n degrees of freedom
// reaches chi2, that is e^-m times the sum of m^i / i! for i below n, with
// m = chi2 / 2; at most 1. Summed in log space, so large n and chi2 neither
// underflow nor overflow. 1 when chi2 is not positive or n is not.
double ChiSquareTail(double chi2, int32_t n);

// log Q(chi2, 2n), 0 when chi2 or n is not positive; and log(1 - Q), the
// head, summed on its own so that it stays exact where Q is near 1 (minus
// infinity when chi2 or n is not positive).
double LogChiSquareTail(double chi2, int32_t n);
double LogChiSquareHead(double chi2, int32_t n);

// The width of the bands at either end of the indicator that spreadBands
// spreads out: 0.01, SP 99 and above, and below SP 1.
inline constexpr double kBandEdge = 0.01;

// f of one token from its counts and the dictionary's message totals: with
// b = spamCount / spamMessages and g = hamCount / hamMessages (0 when the
// total is not positive; a negative count counts as 0), p = b / (b + g),
// n = spamCount + hamCount, f = (s x + n p) / (s + n). Negative (left out)
// for a token not found, one with b + g = 0, or one within the minimum
// deviation of 0.5.
double TokenStrength(const TokenEvidence& evidence, const ChiSquareParameters& parameters);

// I = (1 + Q(-2 sum ln f, 2N) - Q(-2 sum ln(1 - f), 2N)) / 2 over the N
// values, each clamped to [kChiSquareFloor, 1 - kChiSquareFloor]. With
// spreadBands, an I within kBandEdge of 0 or 1 at distance d from that end
// is given at distance kBandEdge / (1 + ln(kBandEdge / d)) instead: the
// order of messages is kept inside the bands, where I itself rounds to 0 or
// 1, and the bands' edges stay where they are.
double CombineChiSquare(std::span<const double> strengths, bool spreadBands = false);

// The chi-square combine function: every record's strength from its counts
// and the totals (taken 1 for each record kept, 0 for one left out), and the
// indicator of the kept strengths as the result's probability.
void CombineByChiSquare(std::span<TokenScore> records, const MessageTotals& totals,
                        const CombinerParameters& parameters, ScoreResult* result);

}  // namespace rurizuvod
