// Per-token spam probabilities of one message, from the loaded dictionary.
//
// Contract: TokenProbabilityFor is the rule for one token and never yields a
// value that is not a number or infinite; ComputeTokenProbabilities fills one
// record per list slot (in list order), combines them by the calculation mode
// (or by chi-square when that method is chosen), prints the mode line, and
// returns 1.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"
#include "dictionary/token_list.h"
#include "message/score_result.h"

namespace rurizuvod {

// The work record for one listed token.
struct TokenProbability {
  double probability = 0.0;  // spam probability, 0 to 1
  int32_t occurrences = 0;   // occurrences of the token in the message
};

// What the dictionary knows of one token: whether it was found, its counts,
// and the dictionary's message totals.
struct TokenEvidence {
  bool found = false;
  int32_t hamCount = 0;
  int32_t spamCount = 0;
  int32_t hamMessages = 0;
  int32_t spamMessages = 0;
};

// The spam probability of one token. A token found with both counts positive
// also sets the result's ratios: spamCount / spamMessages and
// hamCount / hamMessages. A total of 0 or less gives no usable ratio: that
// side's ratio is 0 and the token takes the neutral 0.4.
double TokenProbabilityFor(const TokenEvidence& evidence, ScoreResult* result);

// Looks every listed token up, adds the found occurrences to wordsFound,
// combines by Settings().calculationMode and prints "R: %f\n", " F: %f\n" or
// " W: %f\n". With Settings().combiningMethod 1 the probability is instead the
// chi-square indicator of chi_square.h and the line is " X: %f\n"; wordsFound
// and the ratios are the same either way. The list's counts are overwritten
// by the lookups.
int32_t ComputeTokenProbabilities(TokenDictionary& dictionary, TokenList& list, ScoreResult* result);

}  // namespace rurizuvod
