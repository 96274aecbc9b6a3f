// Explaining one message's score token by token, and the report's text.
#include "scoring/score_explanation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "scoring/combiner_table.h"
#include "scoring/score_record.h"
#include "scoring/token_probability.h"
#include "scoring/tokenizer_calibration.h"

namespace rurizuvod {
namespace {

// How far a token pushes the score: chi-square's f when it was worked out,
// else the calculation modes' probability.
double Push(const TokenExplanation& token) {
  return std::fabs((token.strength >= 0.0 ? token.strength : token.probability) - 0.5);
}

void AppendFormatted(std::string& out, const char* format, auto... values) {
  char line[256];
  const int length = std::snprintf(line, sizeof line, format, values...);
  if (length > 0) out.append(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
}

}  // namespace

int32_t ExplainScore(TokenDictionary& dictionary, const char* path, ScoreExplanation* explanation) {
  *explanation = ScoreExplanation{};
  const FilterSettings& settings = Settings();
  const MessageReadSettings reading{settings.processHtml == 1, settings.headerTokens == 1,
                                    settings.tokenizer};
  const Combiner combiner = CombinerForTokenizer(
      SelectCombiner(settings.combiningMethod, settings.calculationMode), reading.tokenizer);
  explanation->combiner = combiner.name;
  explanation->tokenizer = TokenizerNumbered(reading.tokenizer).name;

  // A message record and a full set of scores are large: on the heap.
  auto source = std::make_unique<MessageSource>();
  if (!CopyBounded(source->path, sizeof source->path, path)) return 0;
  if (!ReadMessage(*source, reading)) return 0;
  explanation->read = true;

  ScoreResult result;
  TokenizeForScoring(*source, dictionary, result);
  auto scores = std::make_unique<TokenScores>();
  std::size_t count = 0;
  PassDictionaryGate();
  {
    std::shared_lock<std::shared_mutex> sharing(DictionaryGuard());
    if (dictionary.loaded == 1) {
      // A store that cannot be read leaves the score as scoring leaves it:
      // nothing looked up, nothing combined.
      const std::optional<std::size_t> scored =
          ScoreTokens(dictionary, source->tokens, combiner, *scores, &result);
      explanation->loaded = scored.has_value();
      count = scored.value_or(0);
      explanation->spamMessages = dictionary.spamMessages;
      explanation->hamMessages = dictionary.hamMessages;
    }
  }
  explanation->spamProbability = static_cast<double>(ScoreOf(result).spamPercent);
  explanation->wordCount = result.wordCount;
  explanation->wordsFound = result.wordsFound;

  const TokenList& list = source->tokens;
  const auto listed = static_cast<std::size_t>(std::clamp(list.itemCount, 0, kTokenListCapacity));
  explanation->tokens.reserve(listed);
  for (std::size_t i = 0; i < listed; ++i) {
    const TokenItem& item = list.items[i];
    TokenExplanation token;
    token.token.assign(item.token.get() != nullptr ? item.token.get() : "", item.token.size());
    token.occurrences = Occurrences(list, item);
    if (i < count) {
      const TokenScore& score = (*scores)[i];
      token.spamCount = score.counts.spamCount;
      token.hamCount = score.counts.hamCount;
      token.found = score.counts.found;
      token.probability = score.probability;
      token.strength = score.strength;
      token.taken = score.taken;
    }
    explanation->tokens.push_back(std::move(token));
  }
  ReleaseTokenList(source->tokens);
  std::stable_sort(explanation->tokens.begin(), explanation->tokens.end(),
                   [](const TokenExplanation& a, const TokenExplanation& b) {
                     if ((a.taken > 0) != (b.taken > 0)) return a.taken > 0;
                     return Push(a) > Push(b);
                   });
  return 1;
}

std::string FormatScoreExplanation(const ScoreExplanation& explanation, std::size_t maxTokens) {
  std::string out;
  if (!explanation.read) {
    out.append("The message could not be read.\n");
    return out;
  }
  AppendFormatted(out, "SP: %f (%s combining, %s tokenizer)\n", explanation.spamProbability,
                  explanation.combiner, explanation.tokenizer);
  AppendFormatted(out, "Words: %ld emitted, %ld found; dictionary: %ld spam, %ld ham messages%s\n",
                  static_cast<long>(explanation.wordCount), static_cast<long>(explanation.wordsFound),
                  static_cast<long>(explanation.spamMessages), static_cast<long>(explanation.hamMessages),
                  explanation.loaded ? "" : " (none loaded)");
  AppendFormatted(out, "%-32s %7s %8s %8s %9s %9s %5s\n", "token", "count", "spam", "ham", "p", "f", "taken");
  const std::size_t shown =
      maxTokens == 0 ? explanation.tokens.size() : std::min(maxTokens, explanation.tokens.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const TokenExplanation& token = explanation.tokens[i];
    char strength[32] = "-";
    if (token.strength >= 0.0) std::snprintf(strength, sizeof strength, "%.6f", token.strength);
    AppendFormatted(out, "%-32s %7ld %8ld %8ld %9.6f %9s %5ld\n", token.token.c_str(),
                    static_cast<long>(token.occurrences), static_cast<long>(token.spamCount),
                    static_cast<long>(token.hamCount), token.probability, strength,
                    static_cast<long>(token.taken));
  }
  if (shown < explanation.tokens.size()) {
    AppendFormatted(out, "(%zu more tokens)\n", explanation.tokens.size() - shown);
  }
  return out;
}

}  // namespace rurizuvod
