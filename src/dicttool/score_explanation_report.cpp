// The score explanation over ScoreTokens' records.
#include "dicttool/score_explanation_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>

#include "base/fixed_text.h"
#include "config/filter_settings.h"
#include "dicttool/dictionary_contents.h"
#include "dicttool/subcommands.h"
#include "message/message_reader.h"
#include "message/message_source.h"
#include "message/message_tokenizer.h"
#include "scoring/combiner_table.h"
#include "scoring/score_record.h"
#include "scoring/token_probability.h"

namespace rurizuvod::dicttool {
namespace {

// How far a record's judgement lies from undecided: chi-square's f when it
// worked one out, else the calculation modes' probability.
double Distance(const TokenScore& score) {
  return score.strength >= 0.0 ? std::fabs(score.strength - 0.5) : std::fabs(score.probability - 0.5);
}

}  // namespace

int ExplainMessage(const std::vector<std::string>& arguments) {
  OpenedDictionary opened;
  if (!opened.Open(arguments[0], OpenMode::kRead)) return kExitFailed;
  TokenDictionary& dictionary = opened.dictionary();
  auto source = std::make_unique<MessageSource>();
  if (!CopyBounded(source->path, sizeof source->path, arguments[1].c_str())) {
    std::fprintf(stderr, "rurizuvod-dict: %s: path too long\n", arguments[1].c_str());
    return kExitFailed;
  }
  const FilterSettings& settings = Settings();
  const MessageReadSettings reading{settings.processHtml == 1, settings.headerTokens == 1};
  if (!ReadMessage(*source, reading)) {
    std::fprintf(stderr, "rurizuvod-dict: %s: cannot read\n", arguments[1].c_str());
    return kExitFailed;
  }
  ScoreResult result;
  TokenizeForScoring(*source, dictionary, result);
  const Combiner& combiner = SelectCombiner(settings.combiningMethod, settings.calculationMode);
  auto scores = std::make_unique<TokenScores>();
  const std::optional<std::size_t> count = ScoreTokens(dictionary, source->tokens, combiner, *scores, &result);
  if (!count) {
    ReportEngineTrouble();
    std::fprintf(stderr, "rurizuvod-dict: %s could not be read\n", arguments[0].c_str());
    return kExitFailed;
  }
  const std::span<const TokenItem> items = ListedItems(source->tokens);
  std::vector<std::size_t> order(*count);
  std::iota(order.begin(), order.end(), 0);
  // The tokens that decided first, each group strongest first.
  std::stable_sort(order.begin(), order.end(), [&scores](std::size_t a, std::size_t b) {
    const TokenScore& x = (*scores)[a];
    const TokenScore& y = (*scores)[b];
    if ((x.taken > 0) != (y.taken > 0)) return x.taken > 0;
    return Distance(x) > Distance(y);
  });
  const MessageScore score = ScoreOf(result);
  std::printf("message: %s\n", arguments[1].c_str());
  std::printf("dictionary: %s (spam messages %d, ham messages %d)\n", arguments[0].c_str(),
              dictionary.spamMessages, dictionary.hamMessages);
  std::printf("combiner: %s\n", combiner.name);
  std::printf("SP: %f  WC: %d  WF: %d\n", static_cast<double>(score.spamPercent), score.wordCount, score.wordsFound);
  std::printf("%-32s %6s %8s %8s %9s %9s %5s\n", "token", "count", "spam", "ham", "p", "f", "taken");
  for (std::size_t i : order) {
    const TokenScore& record = (*scores)[i];
    const std::string token(items[i].token.get(), items[i].token.size());
    char strength[32] = "-";
    if (record.strength >= 0.0) std::snprintf(strength, sizeof strength, "%.6f", record.strength);
    if (!record.counts.found) {
      std::printf("%-32s %6d %8s %8s %9s %9s %5d\n", token.c_str(), record.occurrences, "-", "-", "-", strength,
                  record.taken);
      continue;
    }
    std::printf("%-32s %6d %8d %8d %9.6f %9s %5d\n", token.c_str(), record.occurrences, record.counts.spamCount,
                record.counts.hamCount, record.probability, strength, record.taken);
  }
  ReleaseTokenList(source->tokens);
  return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}

}  // namespace rurizuvod::dicttool
