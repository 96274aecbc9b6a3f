// What a combining method is: the settings that choose one, its parameters,
// and the entry each method has in the combiner table (combiner_table.h).
//
// Contract: a combine function reads the message's token scores (in list
// order, wordsFound and the ratios already in the result), may set each
// record's strength and taken fields but never reorders them, and sets the
// result's probability (and, for the calculation modes, spamProduct and
// hamProduct). It never yields a value that is not a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dictionary/token_counts.h"
#include "message/score_result.h"
#include "scoring/token_score.h"

namespace rurizuvod {

// "Bayesian Calculation Mode": which records the naive Bayes combination
// takes. Stored values other than 0 and 1 are the weight mode.
enum class CalculationMode : int32_t { kProbability = 0, kFrequency = 1, kWeight = 2 };

// "Bayesian Combining Method": the calculation mode's selection, or
// chi-square combining of every telling token. Stored values other than 1
// are the calculation mode.
enum class CombiningMethod : int32_t { kCalculationMode = 0, kChiSquare = 1 };

CalculationMode CalculationModeOf(int32_t stored);
CombiningMethod CombiningMethodOf(int32_t stored);

struct ChiSquareParameters {
  double strength = 0.0;          // s: how much the assumed value weighs
  double assumed = 0.0;           // x: the probability of a token never seen
  double minimumDeviation = 0.0;  // tokens with |f - 0.5| below this are left out
  // k: with "Bayesian Token Prior", each side's rate of a token is drawn
  // toward its rate in both sides' messages together, as if k more messages
  // of each side had shown it at that rate; 0 leaves the rates as counted.
  double sharedRate = 0.0;
  // The indicator's ends spread out (CombineChiSquare).
  bool spreadBands = false;
};

struct CombinerParameters {
  std::size_t group = 0;  // the calculation modes: records taken at each end
  ChiSquareParameters chiSquare;
};

using CombineFunction = void (*)(std::span<TokenScore> tokens, const MessageTotals& totals,
                                 const CombinerParameters& parameters, ScoreResult* result);

// One combining method: the settings that choose it (the calculation mode
// counts only for the calculation-mode method), its name for reports, the
// line printed after combining (a format taking the probability), its
// parameters and its function.
struct Combiner {
  CombiningMethod method;
  CalculationMode mode;
  const char* name;
  const char* modeLine;
  CombinerParameters parameters;
  CombineFunction combine;
};

}  // namespace rurizuvod
