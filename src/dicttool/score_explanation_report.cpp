// The score explanation of one message against a dictionary of any form.
#include "dicttool/score_explanation_report.h"

#include <cstdio>

#include "base/printable_text.h"
#include "dicttool/dictionary_contents.h"
#include "dicttool/explanation_table.h"
#include "dicttool/subcommands.h"
#include "persistence/forms/redis/redis_address.h"
#include "scoring/score_explanation.h"

namespace rurizuvod::dicttool {

int ExplainMessage(const DictOptions& options) {
  const std::vector<std::string>& arguments = options.arguments;
  OpenedDictionary opened;
  if (!opened.Open(arguments[0], OpenMode::kRead)) return kExitFailed;
  TokenDictionary& dictionary = opened.dictionary();
  dictionary.loaded = 1;
  ScoreExplanation explanation;
  if (ExplainScore(dictionary, arguments[1].c_str(), &explanation) == 0) {
    std::fprintf(stderr, "rurizuvod-dict: %s: cannot read\n", PrintableText(arguments[1]).c_str());
    return kExitFailed;
  }
  if (!explanation.loaded) {
    // The store could not be read: scoring would fail the message.
    ReportEngineTrouble();
    std::fprintf(stderr, "rurizuvod-dict: %s could not be read\n", ReportedPath(arguments[0]).c_str());
    return kExitFailed;
  }
  std::fputs(FormatScoreExplanation(explanation, options.allTokens).c_str(), stdout);
  return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}

}  // namespace rurizuvod::dicttool
