// The scoring step: look the message's tokens up, score each, combine.
#include "scoring/token_probability.h"

#include <memory>
#include <span>

#include "config/filter_settings.h"
#include "platform/console.h"
#include "scoring/combiner_table.h"
#include "scoring/tokenizer_calibration.h"

namespace rurizuvod {

std::size_t ScoreTokens(TokenDictionary& dictionary, const TokenList& list, const Combiner& combiner,
                        TokenScores& scores, ScoreResult* result) {
  const int32_t listed =
      list.itemCount < 0 ? 0 : (list.itemCount > kTokenListCapacity ? kTokenListCapacity : list.itemCount);
  const auto count = static_cast<std::size_t>(listed);
  std::array<TokenCounts, kTokenListCapacity> counts;
  LookupTokens(dictionary, std::span<const TokenItem>(list.items.data(), count),
               std::span<TokenCounts>(counts.data(), count));
  const MessageTotals totals{dictionary.spamMessages, dictionary.hamMessages};

  for (std::size_t i = 0; i < count; ++i) {
    TokenScore& score = scores[i];
    score.occurrences = Occurrences(list, list.items[i]);
    score.counts = counts[i];
    score.probability = TokenProbabilityFor(EvidenceOf(counts[i], totals), result);
    score.strength = -1.0;
    score.taken = 0;
    if (counts[i].found) result->wordsFound += score.occurrences;
  }
  combiner.combine(std::span<TokenScore>(scores.data(), count), totals, combiner.parameters, result);
  return count;
}

int32_t ComputeTokenProbabilities(TokenDictionary& dictionary, TokenList& list, ScoreResult* result) {
  const FilterSettings& settings = Settings();
  const Combiner combiner = CombinerForTokenizer(
      SelectCombiner(settings.combiningMethod, settings.calculationMode), settings.tokenizer);
  // Room for a full list's scores is large for a host's thread stack: one
  // per thread, on the heap.
  thread_local std::unique_ptr<TokenScores> scores;
  if (!scores) scores = std::make_unique<TokenScores>();
  ScoreTokens(dictionary, list, combiner, *scores, result);
  ConsolePrint(combiner.modeLine, result->probability);
  return 1;
}

}  // namespace rurizuvod
