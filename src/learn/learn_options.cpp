// Parsing rurizuvod-learn's command line.
#include "learn/learn_options.h"

#include <string_view>

#include "programkit/dictionary_forms.h"

namespace rurizuvod::learn {
namespace {

// The third field is true only for this rule; the value the reader gives for it is what
// ParseLearnOptions stores as the dictionary.
constexpr programkit::OptionRule kDictionary{"dictionary", 'd', true};

// Ties each of the four action options to the side and action it selects, so one lookup sets both.
struct ActionRow {
  programkit::OptionRule rule;
  TrainingSide side;
  LearnAction action;
};

// Short name 0 makes these long-only options, so they are told apart by long name alone.
constexpr ActionRow kActions[] = {
    {{"spam", 0, false}, TrainingSide::kSpam, LearnAction::kLearn},
    {{"ham", 0, false}, TrainingSide::kHam, LearnAction::kLearn},
    {{"unspam", 0, false}, TrainingSide::kSpam, LearnAction::kUnlearn},
    {{"unham", 0, false}, TrainingSide::kHam, LearnAction::kUnlearn},
};

// Copies of the rules in kActions, kept in one array for ReadCommandLine; a row added to kActions
// is never recognised unless its rule is also added here.
constexpr programkit::OptionRule kOptions[] = {kDictionary, kActions[0].rule, kActions[1].rule,
                                               kActions[2].rule, kActions[3].rule};

// Matches by long name because every action shares short name 0; gives nullptr for the dictionary
// rule.
const ActionRow* ActionOf(const programkit::OptionRule* rule) {
  for (const ActionRow& row : kActions) {
    if (std::string_view(row.rule.longName) == rule->longName) return &row;
  }
  return nullptr;
}

}  // namespace

const char kLearnUsage[] =
    "usage: rurizuvod-learn -d DICTIONARY (--spam | --ham | --unspam | --unham) [FILE...]\n"
    "  learns each FILE (standard input when none) as one message, or takes it back\n"
    "  -d, --dictionary DICTIONARY  the dictionary to change\n"
    "  --spam, --ham                learn as spam, or as good mail\n"
    "  --unspam, --unham            take a message learned as spam or ham back\n"
    "  -h, --help                   print this text\n"
    "  --version                    print the program's version\n" RURIZUVOD_DICTIONARY_FORMS
    "Exit status: 0 a message changed the dictionary; 1 nothing to change; 2 a\n"
    "wrong command line, or a message that cannot be read or is no mail; 3 the\n"
    "dictionary could not be opened or written.\n";

ParsedLearnOptions ParseLearnOptions(const std::vector<std::string>& arguments) {
  ParsedLearnOptions parsed{{}, programkit::ReadCommandLine(kOptions, arguments)};
  LearnOptions& options = parsed.options;
  int actions = 0;
  for (const programkit::GivenOption& given : parsed.line.options) {
    if (given.rule->shortName == kDictionary.shortName) {
      // A repeated -d keeps the last value given.
      options.dictionary = given.value;
    } else if (const ActionRow* row = ActionOf(given.rule)) {
      options.side = row->side;
      options.action = row->action;
      // Each action given counts, so "--spam --spam" also gives a count of 2 and is refused.
      ++actions;
    }
  }
  options.files = parsed.line.operands;
  std::string& error = parsed.line.error;
  // A reader error, --help or --version returns before the checks below, so "--help" alone is not
  // reported as missing a dictionary.
  if (!error.empty() || parsed.line.help || parsed.line.version) return parsed;
  // The dictionary is checked first: with neither it nor an action, the error names the
  // dictionary.
  if (options.dictionary.empty()) {
    error = "no dictionary given (-d DICTIONARY)";
  } else if (actions != 1) {
    error = "give exactly one of --spam, --ham, --unspam and --unham";
  }
  return parsed;
}

}  // namespace rurizuvod::learn
