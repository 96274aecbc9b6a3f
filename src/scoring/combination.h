// Selection of the most telling token probabilities and their naive Bayes
// combination: the combine functions of the three calculation modes.
//
// Contract: as combiner.h says, with these selections. Ties keep their list
// order, so a score is the same on every machine; probability is 0.4 when the
// result's wordsFound is 0. Each record taken into the products counts in its
// taken field (a record taken at both ends counts twice). The comparators
// give 1, 0 or -1 when the first record's key is greater, equal or lower.
#pragma once

#include <span>

#include "message/score_result.h"
#include "scoring/combiner.h"
#include "scoring/token_score.h"

namespace rurizuvod {

int CompareProbability(const TokenScore& a, const TokenScore& b);
int CompareOccurrences(const TokenScore& a, const TokenScore& b);
int CompareWeight(const TokenScore& a, const TokenScore& b);  // occurrences * probability

// The `group` least and then the `group` most spam-like records.
void CombineByProbability(std::span<TokenScore> records, const MessageTotals& totals,
                          const CombinerParameters& parameters, ScoreResult* result);
// The `group` most frequent records.
void CombineByFrequency(std::span<TokenScore> records, const MessageTotals& totals,
                        const CombinerParameters& parameters, ScoreResult* result);
// The `group` lowest and then the `group` highest weights.
void CombineByWeight(std::span<TokenScore> records, const MessageTotals& totals,
                     const CombinerParameters& parameters, ScoreResult* result);

}  // namespace rurizuvod
