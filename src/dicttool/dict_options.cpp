// Parsing rurizuvod-dict's command line.
#include "dicttool/dict_options.h"

#include <string_view>

#include "programkit/dictionary_forms.h"

namespace rurizuvod::dicttool {
namespace {

// The only rule given to ReadCommandLine, so the parser checks options against --all and -a alone.
constexpr programkit::OptionRule kAll{"all", 'a', false};
constexpr programkit::OptionRule kOptions[] = {kAll};

}  // namespace

const char kDictOptionsUsage[] =
    "  -a, --all      explain: every token, not only the deciding ones\n"
    "  -h, --help     print this text\n"
    "      --version  print the program's version\n" RURIZUVOD_DICTIONARY_FORMS
    "Exit status: 0 done; 1 the dictionary could not be read or written; 2 a\n"
    "wrong command line.\n";

ParsedDictOptions ParseDictOptions(const std::vector<std::string>& arguments) {
  // The options start empty; the line carries ReadCommandLine's help, version, operands and error.
  ParsedDictOptions parsed{{}, programkit::ReadCommandLine(kOptions, arguments)};
  DictOptions& options = parsed.options;
  // Any option that comes back must be --all or -a, so a non-empty list is enough to turn
  // allTokens on.
  options.allTokens = !parsed.line.options.empty();  // --all is the only option
  std::vector<std::string>& operands = parsed.line.operands;
  // The first operand names the subcommand and the rest are its arguments: ["explain", "a.db"]
  // gives "explain" and ["a.db"].
  if (!operands.empty()) {
    options.subcommand = operands.front();
    options.arguments.assign(operands.begin() + 1, operands.end());
  }
  // A parse error already found is kept. Otherwise --all with any other subcommand, or with none,
  // becomes the error.
  if (parsed.line.error.empty() && options.allTokens && options.subcommand != "explain") {
    parsed.line.error = "option --all goes with explain";
  }
  return parsed;
}

}  // namespace rurizuvod::dicttool
