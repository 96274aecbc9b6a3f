// Parsing rurizuvod-learn's command line.
#include "learn/learn_options.h"

#include <string_view>

namespace rurizuvod::learn {
namespace {

struct ActionRow {
  const char* option;
  TrainingSide side;
  LearnAction action;
};

constexpr ActionRow kActions[] = {
    {"--spam", TrainingSide::kSpam, LearnAction::kLearn},
    {"--ham", TrainingSide::kHam, LearnAction::kLearn},
    {"--unspam", TrainingSide::kSpam, LearnAction::kUnlearn},
    {"--unham", TrainingSide::kHam, LearnAction::kUnlearn},
};

}  // namespace

const char kLearnUsage[] =
    "usage: rurizuvod-learn -d DICTIONARY (--spam | --ham | --unspam | --unham) [FILE...]\n"
    "  learns each FILE (standard input when none) as one message, or takes it back\n";

ParsedLearnOptions ParseLearnOptions(const std::vector<std::string>& arguments) {
  ParsedLearnOptions parsed;
  LearnOptions& options = parsed.options;
  int actions = 0;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (optionsEnded || argument == "-" || argument.empty() || argument.front() != '-') {
      options.files.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "-d") {
      if (i + 1 >= arguments.size()) {
        parsed.error = "-d needs a dictionary";
        return parsed;
      }
      options.dictionary = arguments[++i];
    } else if (argument.starts_with("--dictionary=")) {
      options.dictionary = argument.substr(sizeof "--dictionary=" - 1);
    } else {
      bool known = false;
      for (const ActionRow& row : kActions) {
        if (argument == row.option) {
          options.side = row.side;
          options.action = row.action;
          ++actions;
          known = true;
        }
      }
      if (!known) {
        parsed.error = "unknown option " + std::string(argument);
        return parsed;
      }
    }
  }
  if (options.help) return parsed;
  if (options.dictionary.empty()) {
    parsed.error = "no dictionary given (-d DICTIONARY)";
  } else if (actions != 1) {
    parsed.error = "give exactly one of --spam, --ham, --unspam and --unham";
  }
  return parsed;
}

}  // namespace rurizuvod::learn
