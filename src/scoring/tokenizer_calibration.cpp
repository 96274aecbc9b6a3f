// The table of combiner parameters that depend on the tokenizer kind.
#include "scoring/tokenizer_calibration.h"

#include "message/tokenizer_table.h"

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

}  // namespace

Combiner CombinerForTokenizer(const Combiner& combiner, int32_t tokenizer) {
  const int32_t kind = TokenizerNumbered(tokenizer).number;
  Combiner chosen = combiner;
  for (const TokenizerCalibration& row : kCalibrations) {
    if (row.tokenizer == kind && row.method == combiner.method) chosen.parameters = row.parameters;
  }
  return chosen;
}

}  // namespace rurizuvod
