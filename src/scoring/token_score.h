// One listed token as scoring sees it, and the calculation modes' rule for
// its spam probability.
//
// Contract: a message's scores sit in a span in token-list order, one per
// listed token; the combiners read and mark that span and never reorder it,
// so whatever explains a score reads the same records afterwards.
// TokenProbabilityFor never yields a value that is not a number or infinite.
#pragma once

#include <cstdint>

#include "dictionary/token_counts.h"
#include "message/score_result.h"

namespace rurizuvod {

// What the dictionary knows of one token: whether it was found, its counts,
// and the dictionary's message totals.
struct TokenEvidence {
  bool found = false;
  int32_t hamCount = 0;
  int32_t spamCount = 0;
  int32_t hamMessages = 0;
  int32_t spamMessages = 0;
};

// The work record of one listed token.
struct TokenScore {
  double probability = 0.0;  // the calculation modes' spam probability, 0 to 1
  int32_t occurrences = 0;   // occurrences of the token in the message
  int32_t taken = 0;         // times the combiner took it into the score; 0: it did not decide
  double strength = -1.0;    // chi-square's smoothed probability f; negative: left out
  TokenCounts counts;        // the dictionary's counts of the token
  int32_t variant = -1;      // the step of the other spelling whose counts these are; -1: its own
};

inline TokenEvidence EvidenceOf(const TokenCounts& counts, const MessageTotals& totals) {
  return TokenEvidence{counts.found, counts.hamCount, counts.spamCount, totals.hamMessages,
                       totals.spamMessages};
}

// The spam probability of one token. A token found with both counts positive
// also sets the result's ratios: spamCount / spamMessages and
// hamCount / hamMessages. A total of 0 or less gives no usable ratio: that
// side's ratio is 0 and the token takes the neutral 0.4.
double TokenProbabilityFor(const TokenEvidence& evidence, ScoreResult* result);

}  // namespace rurizuvod
