// The score explanation of one message against a dictionary of any form.
#include "dicttool/score_explanation_report.h"

#include <algorithm>
#include <cstdio>

#include "dicttool/dictionary_contents.h"
#include "dicttool/explanation_table.h"
#include "dicttool/subcommands.h"
#include "hostkit/printable_text.h"
#include "persistence/redis_address.h"
#include "scoring/score_explanation.h"

namespace rurizuvod::dicttool {

int ExplainMessage(const std::vector<std::string>& given) {
  std::vector<std::string> arguments = given;
  const auto flag = std::find(arguments.begin(), arguments.end(), kListEveryToken);
  const bool all = flag != arguments.end();
  if (all) arguments.erase(flag);
  OpenedDictionary opened;
  if (!opened.Open(arguments[0], OpenMode::kRead)) return kExitFailed;
  TokenDictionary& dictionary = opened.dictionary();
  dictionary.loaded = 1;
  ScoreExplanation explanation;
  if (ExplainScore(dictionary, arguments[1].c_str(), &explanation) == 0) {
    std::fprintf(stderr, "rurizuvod-dict: %s: cannot read\n", hostkit::PrintableText(arguments[1]).c_str());
    return kExitFailed;
  }
  if (!explanation.loaded) {
    // The store could not be read: scoring would fail the message.
    ReportEngineTrouble();
    std::fprintf(stderr, "rurizuvod-dict: %s could not be read\n", ReportedPath(arguments[0]).c_str());
    return kExitFailed;
  }
  std::fputs(FormatScoreExplanation(explanation, all).c_str(), stdout);
  return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}

}  // namespace rurizuvod::dicttool
