// The outcome of scoring one message. The scoring tokenizer counts words
// into it, so the record lives below both.
#pragma once

#include <cstdint>

namespace rurizuvod {

struct ScoreResult {
  double spamProduct = 0.0;
  double hamProduct = 0.0;
  double probability = 0.4;  // spam probability, 0 to 1
  double spamRatio = 0.0;
  double hamRatio = 0.0;
  int32_t wordCount = 0;   // tokens emitted by the scoring tokenizer
  int32_t wordsFound = 0;  // occurrences of listed tokens the dictionary holds
};

}  // namespace rurizuvod
