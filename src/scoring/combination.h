// Selection of the most telling token probabilities and their naive Bayes
// combination, in the three calculation modes.
//
// Contract: each Combine* sets spamProduct, hamProduct and probability of the
// result from the records (which it may reorder; ties keep their order, so a
// score is the same on every machine) and returns 1. probability is 0.4 when
// the result's wordsFound is 0. The comparators give 1, 0 or -1 when the first
// record's key is greater, equal or lower.
#pragma once

#include <cstdint>
#include <span>

#include "message/score_result.h"
#include "scoring/token_probability.h"

namespace rurizuvod {

int CompareProbability(const TokenProbability& a, const TokenProbability& b);
int CompareOccurrences(const TokenProbability& a, const TokenProbability& b);
int CompareWeight(const TokenProbability& a, const TokenProbability& b);  // occurrences * probability

// Mode 0: the 8 least and the 8 most spam-like records.
int32_t CombineByProbability(std::span<TokenProbability> records, ScoreResult* result);
// Mode 1: the 8 most frequent records.
int32_t CombineByFrequency(std::span<TokenProbability> records, ScoreResult* result);
// Mode 2 and every other value: the 7 lowest and the 7 highest weights.
int32_t CombineByWeight(std::span<TokenProbability> records, ScoreResult* result);

}  // namespace rurizuvod
