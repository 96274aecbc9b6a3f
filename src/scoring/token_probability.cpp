// The scoring step: look the message's tokens up, score each, combine.
#include "scoring/token_probability.h"

#include <memory>
#include <span>

#include "config/filter_settings.h"
#include "persistence/store_interface.h"
#include "platform/console.h"
#include "scoring/combiner_table.h"
#include "scoring/tokenizer_calibration.h"

namespace rurizuvod {

std::optional<std::size_t> ScoreTokens(TokenDictionary& dictionary, const TokenList& list,
                                       const Combiner& combiner, TokenScores& scores, ScoreResult* result) {
  const std::span<const TokenItem> items = ListedItems(list);
  const std::size_t count = items.size();
  std::array<TokenCounts, kTokenListCapacity> counts;
  const std::span<TokenCounts> found(counts.data(), count);
  MessageTotals totals{dictionary.spamMessages, dictionary.hamMessages};
  // One batch for the whole message, through the store a load gave (none is
  // attached here, where threads share the dictionary); a dictionary that
  // was given none has only its table.
  if (dictionary.store == nullptr) {
    LookupTokens(dictionary, items, found);
  } else if (!dictionary.store->Lookup(items, found, &totals)) {
    return std::nullopt;
  }

  for (std::size_t i = 0; i < count; ++i) {
    TokenScore& score = scores[i];
    score.occurrences = Occurrences(list, items[i]);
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
  if (!ScoreTokens(dictionary, list, combiner, *scores, result)) return 0;
  ConsolePrint(combiner.modeLine, result->probability);
  return 1;
}

}  // namespace rurizuvod
