// "Why this score": the SP of one message against the loaded dictionary and
// the tokens that decided it, strongest first, for an administrator's report.
//
// Contract: ExplainScore reads and tokenizes the message exactly as scoring
// does (the same settings: tokenizer, HTML, header tokens, combining method
// and calculation mode, read once) and scores it with the same combiner, so
// its SP is the one `rurizuvod -s` prints in the result record for that
// message and dictionary. It prints nothing and leaves the dictionary as it
// was. The explanation lists every distinct token of the message with its
// occurrences, the dictionary's counts, the calculation modes' probability,
// chi-square's strength f (when the combiner worked one out), how often the
// combiner took it, and the other spelling it was found under when the
// dictionary knew only that one; the tokens that decided the score come first, the
// strongest (farthest from 0.5) first, then the others by the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

struct TokenExplanation {
  std::string token;
  int32_t occurrences = 0;  // in the message
  int32_t spamCount = 0;    // in the dictionary
  int32_t hamCount = 0;
  bool found = false;        // the dictionary holds the token
  double probability = 0.0;  // the calculation modes' spam probability
  double strength = -1.0;    // chi-square's f; negative when not worked out or left out
  int32_t taken = 0;         // times the combiner took it; 0: it did not decide
  std::string spelling;      // the other spelling whose counts these are; empty: the token's own
};

struct ScoreExplanation {
  bool read = false;             // false: the message could not be read (SP is then absent)
  bool loaded = false;           // false: no dictionary loaded, nothing was looked up
  double spamProbability = 0.0;  // SP in percent, as in the result record
  const char* combiner = "";     // the combining method's name
  const char* tokenizer = "";    // the tokenizer kind's name
  int32_t wordCount = 0;         // WC: tokens the tokenizer emitted
  int32_t wordsFound = 0;        // WF: occurrences the dictionary knows
  int32_t spamMessages = 0;      // the dictionary's totals
  int32_t hamMessages = 0;
  // "Bayesian Token Prior": its pull (k, negative when it is off), Robinson's
  // s and x, and how many tokens it weakened: their f lies nearer 0.5 than
  // without it (by more than 0.01), or they are left out where they counted.
  double priorRate = -1.0;
  double priorStrength = 0.0;
  double priorAssumed = 0.0;
  int32_t weakenedTokens = 0;
  std::vector<TokenExplanation> tokens;  // deciding tokens first, strongest first
};

// Explains the score of the message file at `path` against `dictionary`.
// Returns 1 when the message was read, 0 when it could not be (a missing or
// unreadable file, a path too long): `explanation->read` says the same.
int32_t ExplainScore(TokenDictionary& dictionary, const char* path, ScoreExplanation* explanation);

}  // namespace rurizuvod
