// Explaining one message's score token by token.
#include "scoring/score_explanation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "base/fixed_text.h"
#include "config/filter_settings.h"
#include "dictionary/filter_host_context.h"
#include "message/message_reader.h"
#include "message/message_source.h"
#include "message/message_tokenizer.h"
#include "message/score_result.h"
#include "message/tokenizer_table.h"
#include "scoring/chi_square.h"
#include "scoring/combiner_table.h"
#include "scoring/score_record.h"
#include "scoring/token_probability.h"
#include "scoring/tokenizer_calibration.h"

namespace rurizuvod {
namespace {

// How far a token pushes the score: chi-square's f when it was worked out,
// else the calculation modes' probability.
double Push(const TokenExplanation& token) {
  // A strength of 0 or more means chi-square worked f out; otherwise the reset value -1 sends the
  // probability instead. Example: strength 0.9 gives 0.4, while strength -1 with probability 0.2
  // gives 0.3.
  return std::fabs((token.strength >= 0.0 ? token.strength : token.probability) - 0.5);
}

}  // namespace

// Settings are read once, and the combiner is built with the same arguments
// ComputeTokenProbabilities uses, so the explained SP matches scoring. The message is read and
// tokenized, then scored under the dictionary's shared lock. The effect of the prior is measured
// afterwards, and the token list is built and sorted last.
int32_t ExplainScore(TokenDictionary& dictionary, const char* path, ScoreExplanation* explanation) {
  *explanation = ScoreExplanation{};
  const FilterSettings& settings = Settings();
  const MessageReadSettings reading{settings.processHtml == 1, settings.headerTokens == 1,
                                    ScoringTokenizer(dictionary)};
  const Combiner combiner = CombinerForSettings(settings.combiningMethod, settings.calculationMode,
                                                reading.tokenizer, settings.tokenPrior, settings.scoreSpread);
  explanation->combiner = combiner.name;
  const TokenizerKind& kind = TokenizerNumbered(reading.tokenizer);
  explanation->tokenizer = kind.name;

  // A message record and a full set of scores are large: on the heap.
  auto source = std::make_unique<MessageSource>();
  // A path too long for the record returns 0 with `read` still false.
  if (!CopyBounded(source->path, sizeof source->path, path)) return 0;
  if (!ReadMessage(*source, reading)) return 0;
  explanation->read = true;

  ScoreResult result;
  TokenizeForScoring(*source, dictionary, result);
  auto scores = std::make_unique<TokenScores>();
  std::size_t count = 0;
  // The gate is passed before the shared lock is taken, in the same order ScoreMessage uses, so
  // this thread never waits on the host's mutex while holding the guard.
  PassDictionaryGate();
  {
    std::shared_lock<std::shared_mutex> sharing(DictionaryGuard());
    // With no dictionary loaded, count stays 0, `loaded` stays false, and the result keeps its
    // neutral probability.
    if (dictionary.loaded == 1) {
      // A store that cannot be read leaves the score as scoring leaves it:
      // nothing looked up, nothing combined.
      const std::optional<std::size_t> scored =
          ScoreTokens(dictionary, source->tokens, combiner, *scores, &result, reading.tokenizer);
      explanation->loaded = scored.has_value();
      count = scored.value_or(0);
      explanation->spamMessages = dictionary.spamMessages;
      explanation->hamMessages = dictionary.hamMessages;
    }
  }
  const ChiSquareParameters& prior = combiner.parameters.chiSquare;
  // Each scored token's f is worked out again with sharedRate 0 and compared with the f the prior
  // gave.
  if (combiner.method == CombiningMethod::kChiSquare && prior.sharedRate > 0.0) {
    explanation->priorRate = prior.sharedRate;
    explanation->priorStrength = prior.strength;
    explanation->priorAssumed = prior.assumed;
    ChiSquareParameters without = prior;
    without.sharedRate = 0.0;
    const MessageTotals totals{explanation->spamMessages, explanation->hamMessages};
    for (std::size_t i = 0; i < count; ++i) {
      const TokenScore& score = (*scores)[i];
      const double plain = TokenStrength(EvidenceOf(score.counts, totals), without);
      // A token left out even without the prior cannot have been weakened by it.
      if (plain < 0.0) continue;
      // Example: plain f 0.9 against 0.85 with the prior gives 0.4 - 0.35 = 0.05, which is above
      // 0.01, so the token counts as weakened.
      const bool weakened =
          score.strength < 0.0 || std::fabs(plain - 0.5) - std::fabs(score.strength - 0.5) > 0.01;
      if (weakened) ++explanation->weakenedTokens;
    }
  }
  // ScoreOf rounds SP through single precision exactly as the result record does.
  explanation->spamProbability = static_cast<double>(ScoreOf(result).spamPercent);
  explanation->wordCount = result.wordCount;
  explanation->wordsFound = result.wordsFound;

  const TokenList& list = source->tokens;
  // A negative or oversized item count is clamped so the loop never indexes past the list's items.
  const auto listed = static_cast<std::size_t>(std::clamp(list.itemCount, 0, kTokenListCapacity));
  explanation->tokens.reserve(listed);
  for (std::size_t i = 0; i < listed; ++i) {
    const TokenItem& item = list.items[i];
    TokenExplanation token;
    token.token.assign(item.token.get() != nullptr ? item.token.get() : "", item.token.size());
    token.occurrences = Occurrences(list, item);
    // Scores sit at the same index as the list items, because ScoreTokens keeps list order. Tokens
    // past count keep their defaults: strength -1 and taken 0.
    if (i < count) {
      const TokenScore& score = (*scores)[i];
      token.spamCount = score.counts.spamCount;
      token.hamCount = score.counts.hamCount;
      token.found = score.counts.found;
      token.probability = score.probability;
      token.strength = score.strength;
      token.taken = score.taken;
      TokenText spelling;
      // A variant of 0 or more means the counts came from another spelling, and that spelling's
      // text is rebuilt from the same step.
      if (score.variant >= 0 && kind.lookupVariant != nullptr &&
          kind.lookupVariant(token.token, score.variant, spelling)) {
        token.spelling.assign(spelling.get(), spelling.size());
      }
    }
    explanation->tokens.push_back(std::move(token));
  }
  // The list is released only after every token's text has been copied out.
  ReleaseTokenList(source->tokens);
  // Taken tokens come first, then tokens by decreasing distance from 0.5. The stable sort keeps
  // list order among ties.
  std::stable_sort(explanation->tokens.begin(), explanation->tokens.end(),
                   [](const TokenExplanation& a, const TokenExplanation& b) {
                     if ((a.taken > 0) != (b.taken > 0)) return a.taken > 0;
                     return Push(a) > Push(b);
                   });
  return 1;
}

}  // namespace rurizuvod
