// The combining methods in one table, and the choice among them.
#include "scoring/combiner_table.h"

#include <iterator>

#include "scoring/chi_square.h"
#include "scoring/combination.h"

namespace rurizuvod {
namespace {

constexpr Combiner kCombiners[] = {
    {CombiningMethod::kCalculationMode,
     CalculationMode::kProbability,
     "probability",
     "R: %f\n",
     {.group = 8, .chiSquare = {}},
     CombineByProbability},
    {CombiningMethod::kCalculationMode,
     CalculationMode::kFrequency,
     "frequency",
     " F: %f\n",
     {.group = 8, .chiSquare = {}},
     CombineByFrequency},
    {CombiningMethod::kCalculationMode,
     CalculationMode::kWeight,
     "weight",
     " W: %f\n",
     {.group = 7, .chiSquare = {}},
     CombineByWeight},
    // Strengths above 0.01 raised the false positives on the public corpus.
    {CombiningMethod::kChiSquare,
     CalculationMode::kWeight,
     "chi-square",
     " X: %f\n",
     {.group = 0, .chiSquare = {.strength = 0.01, .assumed = 0.5, .minimumDeviation = 0.1}},
     CombineByChiSquare},
};

// The weight mode's entry stands for any choice the table does not name.
constexpr const Combiner& kDefaultCombiner = kCombiners[2];

}  // namespace

// Any stored value other than 0 or 1 (2, 5 or -1, say) comes out as the weight mode, so a setting
// the table does not know still picks an entry.
CalculationMode CalculationModeOf(int32_t stored) {
  if (stored == static_cast<int32_t>(CalculationMode::kProbability)) return CalculationMode::kProbability;
  if (stored == static_cast<int32_t>(CalculationMode::kFrequency)) return CalculationMode::kFrequency;
  return CalculationMode::kWeight;
}

// Only a stored 1 chooses chi-square; 0, 2 or any other value leaves the choice to the calculation
// mode.
CombiningMethod CombiningMethodOf(int32_t stored) {
  return stored == static_cast<int32_t>(CombiningMethod::kChiSquare) ? CombiningMethod::kChiSquare
                                                                     : CombiningMethod::kCalculationMode;
}

// Entries are scanned in table order and the first match is returned. For chi-square the mode is
// not compared, so the chi-square entry's kWeight mode is never consulted. The default entry is
// reached only for enum values the table does not hold, such as a mode cast from an unlisted
// integer.
const Combiner& CombinerFor(CombiningMethod method, CalculationMode mode) {
  for (const Combiner& entry : kCombiners) {
    if (entry.method != method) continue;
    if (method == CombiningMethod::kCalculationMode && entry.mode != mode) continue;
    return entry;
  }
  return kDefaultCombiner;
}

const Combiner& CombinerFor(CalculationMode mode) {
  return CombinerFor(CombiningMethod::kCalculationMode, mode);
}

// Both stored values are normalized first: (1, 0) gives the chi-square entry, and (0, 7) gives the
// weight entry.
const Combiner& SelectCombiner(int32_t combiningMethod, int32_t calculationMode) {
  return CombinerFor(CombiningMethodOf(combiningMethod), CalculationModeOf(calculationMode));
}

// The table has static storage, so the span and any reference taken from it stay valid for the
// whole program.
std::span<const Combiner> Combiners() { return kCombiners; }

}  // namespace rurizuvod
