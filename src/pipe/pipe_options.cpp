// The command line of rurizuvod-pipe.
#include "pipe/pipe_options.h"

#include "programkit/dictionary_forms.h"
#include "rurizuvod/filter.h"

namespace rurizuvod::pipe {
namespace {

// Only -d takes a value in kPipeUsage, and only its rule has true as the third field.
constexpr programkit::OptionRule kDictionary{"dictionary", 'd', true};
constexpr programkit::OptionRule kScoreOnly{"score-only", 't', false};
// The table ReadCommandLine matches arguments against; help and version are handled by the
// caller's AnswerCommandLine.
constexpr programkit::OptionRule kOptions[] = {kDictionary, kScoreOnly};

}  // namespace

// The header name and dictionary forms are macros pasted in by adjacent string literal joining, so
// the whole text is one constant.
const char kPipeUsage[] =
    "Usage: rurizuvod-pipe [-d DICTIONARY] [-t] < message > message\n"
    "  Writes the message from standard input to standard output with an\n"
    "  \"" FILTER_SCORE_HEADER_NAME
    ": <spam probability>\" header put in.\n"
    "  -d, --dictionary DICTIONARY\n"
    "                 dictionary to score against; default: the registry's\n"
    "                 default dictionary\n"
    "  -t, --score-only\n"
    "                 print only the spam probability, not the message\n"
    "  -h, --help     print this text\n"
    "      --version  print the program's version\n" RURIZUVOD_DICTIONARY_FORMS
    "Exit status: 0 written out; 1 (-t only) not scored; 75 not read or written,\n"
    "or a wrong command line (the mail system keeps the message).\n";

ParsedPipeOptions ParsePipeOptions(const std::vector<std::string>& arguments) {
  // The options start at their defaults, an empty dictionary and scoreOnly false, and only
  // recognised options change them.
  ParsedPipeOptions parsed{{}, programkit::ReadCommandLine(kOptions, arguments)};
  for (const programkit::GivenOption& given : parsed.line.options) {
    // Options are matched by short name, and each -d overwrites the last, so "-d a -d b" scores
    // against b.
    if (given.rule->shortName == kDictionary.shortName) parsed.options.dictionary = given.value;
    if (given.rule->shortName == kScoreOnly.shortName) parsed.options.scoreOnly = true;
  }
  // A parse error from ReadCommandLine is kept over this one, and only the first stray operand is
  // named: "-t x y" gives "unexpected argument x".
  if (parsed.line.error.empty() && !parsed.line.operands.empty())
    parsed.line.error = "unexpected argument " + parsed.line.operands.front();
  return parsed;
}

}  // namespace rurizuvod::pipe
