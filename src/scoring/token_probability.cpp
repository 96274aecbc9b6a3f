// The scoring step: look the message's tokens up, score each, combine.
#include "scoring/token_probability.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>

#include "base/scratch_pool.h"
#include "base/unwritten_room.h"
#include "config/filter_settings.h"
#include "message/tokenizer_table.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "scoring/combiner_table.h"
#include "scoring/tokenizer_calibration.h"

namespace rurizuvod {
namespace {

using ScoreRoom = UnwrittenRoom<TokenScore, kTokenListCapacity>;

// One batch of lookups through the store a load gave. False when the
// store cannot be read.
bool LookUp(DictionaryStore& store, std::span<const TokenItem> items, std::span<TokenCounts> counts,
            MessageTotals* totals) {
  return store.Lookup(items, counts, totals);
}

// One message's lookups when its tokenizer has other spellings: the listed
// tokens, then the other spellings of each. Large for a host's thread
// stack: on the heap, reused from message to message.
struct SpellingBatch {
  static constexpr std::size_t kRoom = kTokenListCapacity * (1 + kMostLookupVariants);
  std::array<TokenItem, kRoom> items;
  std::array<TokenCounts, kRoom> counts;
  std::array<std::size_t, kRoom> of;  // the listed token a spelling stands for
  std::array<int32_t, kRoom> step;    // its step
};

// Looks the listed tokens up, and the other spellings of those not found;
// a token not found takes the counts of its first spelling that is, and
// that spelling's step. The store is read once, tokens and every spelling
// in one batch, so every count and both totals come from one moment.
// False when the store cannot be read.
bool LookUpWithSpellings(DictionaryStore& store, const TokenizerKind& kind, std::span<const TokenItem> items,
                         std::span<TokenCounts> counts, std::span<TokenScore> scores, MessageTotals* totals) {
  const ScratchPool<SpellingBatch>::Lease batch = SharedScratchPool<SpellingBatch>().Take();
  std::copy(items.begin(), items.end(), batch->items.begin());
  std::size_t n = items.size();
  const std::size_t spellings = n;
  const int32_t steps = std::min(kind.lookupVariants, kMostLookupVariants);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TokenText& token = items[i].token;
    if (!token) continue;
    for (int32_t step = 0; step < steps; ++step) {
      if (!kind.lookupVariant(std::string_view(token.get(), token.size()), step, batch->items[n].token))
        continue;
      batch->of[n] = i;
      batch->step[n++] = step;
    }
  }
  const std::span<const TokenItem> asked(batch->items.data(), n);
  const std::span<TokenCounts> answered(batch->counts.data(), n);
  if (!store.Lookup(asked, answered, totals)) return false;
  std::copy_n(batch->counts.begin(), items.size(), counts.begin());
  // The spellings of each token follow in the order of their steps.
  for (std::size_t k = spellings; k < n; ++k) {
    const std::size_t i = batch->of[k];
    if (counts[i].found || !batch->counts[k].found) continue;
    counts[i] = batch->counts[k];
    scores[i].variant = batch->step[k];
  }
  return true;
}

}  // namespace

std::optional<std::size_t> ScoreTokens(TokenDictionary& dictionary, const TokenList& list,
                                       const Combiner& combiner, std::span<TokenScore> scores,
                                       ScoreResult* result, int32_t tokenizer) {
  const std::span<const TokenItem> items =
      ListedItems(list).first(std::min(ListedItems(list).size(), scores.size()));
  const std::size_t count = items.size();
  // Room for a full list's counts, of which only this message's are written.
  UnwrittenRoom<TokenCounts, kTokenListCapacity> counts;
  const std::span<TokenCounts> found = counts.Make(count);
  MessageTotals totals{dictionary.spamMessages, dictionary.hamMessages};
  // One batch for the whole message.
  for (std::size_t i = 0; i < count; ++i) scores[i].variant = -1;
  const TokenizerKind& kind = TokenizerNumbered(tokenizer);
  // The store a load gave (none is attached here: threads may share the
  // dictionary); one that was given none is read as its own table.
  std::unique_ptr<DictionaryStore> tableOnly;
  DictionaryStore* store = dictionary.store.get();
  if (store == nullptr) {
    tableOnly = TableOnlyStore(dictionary);
    store = tableOnly.get();
  }
  const bool looked = kind.lookupVariant == nullptr
                          ? LookUp(*store, items, found, &totals)
                          : LookUpWithSpellings(*store, kind, items, found, scores, &totals);
  if (!looked) return std::nullopt;

  for (std::size_t i = 0; i < count; ++i) {
    TokenScore& score = scores[i];
    score.occurrences = Occurrences(list, items[i]);
    score.counts = found[i];
    score.probability = TokenProbabilityFor(EvidenceOf(found[i], totals), result);
    score.strength = -1.0;
    score.taken = 0;
    if (found[i].found) result->wordsFound += score.occurrences;
  }
  combiner.combine(scores.first(count), totals, combiner.parameters, result);
  return count;
}

int32_t ComputeTokenProbabilities(TokenDictionary& dictionary, TokenList& list, ScoreResult* result) {
  const FilterSettings& settings = Settings();
  const int32_t tokenizer = ScoringTokenizer(dictionary);
  const Combiner combiner = CombinerForSettings(settings.combiningMethod, settings.calculationMode, tokenizer,
                                                settings.tokenPrior, settings.scoreSpread);
  // Room for a full list's scores is large for a host's thread stack: on
  // the heap, reused from message to message, and written only as far as
  // the message's tokens go.
  const ScratchPool<ScoreRoom>::Lease room = SharedScratchPool<ScoreRoom>().Take();
  const std::span<TokenScore> scores = room->Make(ListedItems(list).size());
  if (!ScoreTokens(dictionary, list, combiner, scores, result, tokenizer)) return 0;
  ConsolePrint(combiner.modeLine, result->probability);
  return 1;
}

}  // namespace rurizuvod
