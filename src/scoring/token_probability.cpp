// The spam probability of each listed token, and the scoring step that
// combines them by the calculation mode.
#include "scoring/token_probability.h"

#include <array>
#include <span>

#include "config/filter_settings.h"
#include "platform/console.h"
#include "scoring/chi_square.h"
#include "scoring/combination.h"

namespace rurizuvod {

double TokenProbabilityFor(const TokenEvidence& evidence, ScoreResult* result) {
  if (!evidence.found) return 0.4;
  if (evidence.spamCount <= 0) return 0.01;
  if (evidence.hamCount <= 0) return 0.99;
  // A total of 0 (or a damaged negative one) gives no rate for its side;
  // dividing by it would put an infinity or a NaN into the record.
  bool hamUsable = evidence.hamMessages > 0;
  bool spamUsable = evidence.spamMessages > 0;
  double h = hamUsable ? static_cast<double>(evidence.hamCount) / evidence.hamMessages : 0.0;
  double s = spamUsable ? static_cast<double>(evidence.spamCount) / evidence.spamMessages : 0.0;
  result->hamRatio = h;
  result->spamRatio = s;
  if (!hamUsable || !spamUsable) return 0.4;
  return s / (h + s);
}

int32_t ComputeTokenProbabilities(TokenDictionary& dictionary, TokenList& list, ScoreResult* result) {
  std::array<TokenProbability, kTokenListCapacity> records;
  int32_t count =
      list.itemCount < 0 ? 0 : (list.itemCount > kTokenListCapacity ? kTokenListCapacity : list.itemCount);
  // Read once, so a reload of the settings midway cannot mix the methods.
  const bool chiSquare = Settings().combiningMethod == 1;
  const ChiSquareParameters parameters;
  std::array<double, kTokenListCapacity> strengths;
  std::size_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    TokenItem& item = list.items[i];
    records[i].occurrences = item.hamCount;
    TokenEvidence evidence;
    evidence.found = LookupToken(dictionary, item) != 0;
    evidence.hamCount = item.hamCount;
    evidence.spamCount = item.spamCount;
    evidence.hamMessages = dictionary.hamMessages;
    evidence.spamMessages = dictionary.spamMessages;
    records[i].probability = TokenProbabilityFor(evidence, result);
    if (evidence.found) result->wordsFound += records[i].occurrences;
    if (chiSquare) {
      const double f = TokenStrength(evidence, parameters);
      if (f >= 0.0) strengths[kept++] = f;
    }
  }

  if (chiSquare) {
    result->probability = CombineChiSquare(std::span<const double>(strengths.data(), kept));
    ConsolePrint(" X: %f\n", result->probability);
    return 1;
  }

  std::span<TokenProbability> work(records.data(), static_cast<std::size_t>(count));
  switch (Settings().calculationMode) {
    case 0:
      CombineByProbability(work, result);
      ConsolePrint("R: %f\n", result->probability);
      break;
    case 1:
      CombineByFrequency(work, result);
      ConsolePrint(" F: %f\n", result->probability);
      break;
    default:
      CombineByWeight(work, result);
      ConsolePrint(" W: %f\n", result->probability);
      break;
  }
  return 1;
}

}  // namespace rurizuvod
