// The table of combiner parameters that depend on the tokenizer kind.
#include "scoring/tokenizer_calibration.h"

#include "config/filter_settings.h"
#include "message/tokenizer_table.h"
#include "scoring/combiner_table.h"

namespace rurizuvod {
namespace {

struct TokenizerCalibration {
  int32_t tokenizer;
  CombiningMethod method;
  CombinerParameters parameters;
};

constexpr TokenizerCalibration kCalibrations[] = {
    {1,
     CombiningMethod::kChiSquare,
     {.group = 0, .chiSquare = {.strength = 0.01, .assumed = 0.5, .minimumDeviation = 0.375}}},
};

// The prior's parameters by tokenizer kind.
struct PriorCalibration {
  int32_t tokenizer;
  ChiSquareParameters parameters;
};

// The rates are drawn toward the rate in all messages as if by a fifth of a
// message on each side: a side that has learned no message, or one, cannot
// make a token certain, and from two on it can. One pseudo-message or more
// held back the spam side for the hundreds of messages that the ham side,
// learning little at first, took to catch up, and raised the spam missed in
// the online loop tenfold; Robinson's s of 0.3 or 1 took so much from rare
// tokens that good mail of a period not learned from scored as spam two to
// twelve times as often.
constexpr PriorCalibration kPriors[] = {
    {0, {.strength = 0.01, .assumed = 0.5, .minimumDeviation = 0.1, .sharedRate = 0.2}},
    {1, {.strength = 0.01, .assumed = 0.5, .minimumDeviation = 0.375, .sharedRate = 0.2}},
};

}  // namespace

int32_t ScoringTokenizer(const TokenDictionary& dictionary) {
  const int32_t trained = dictionary.trainedTokenizer;
  return trained >= 0 ? trained : static_cast<int32_t>(Settings().tokenizer);
}

Combiner CombinerForSettings(int32_t combiningMethod, int32_t calculationMode, int32_t tokenizer,
                             int32_t prior, int32_t spread) {
  Combiner chosen = CombinerForTokenizer(SelectCombiner(combiningMethod, calculationMode), tokenizer);
  if (chosen.method != CombiningMethod::kChiSquare) return chosen;
  if (prior == 1) {
    const int32_t kind = TokenizerNumbered(tokenizer).number;
    for (const PriorCalibration& row : kPriors) {
      if (row.tokenizer == kind) chosen.parameters.chiSquare = row.parameters;
    }
  }
  if (spread == 1) chosen.parameters.chiSquare.spreadBands = true;
  return chosen;
}

Combiner CombinerForTokenizer(const Combiner& combiner, int32_t tokenizer) {
  const int32_t kind = TokenizerNumbered(tokenizer).number;
  Combiner chosen = combiner;
  for (const TokenizerCalibration& row : kCalibrations) {
    if (row.tokenizer == kind && row.method == combiner.method) chosen.parameters = row.parameters;
  }
  return chosen;
}

}  // namespace rurizuvod
