// One command-line reader for the programs: every option has a short and a
// long name, a value is given as "-dX", "-d X", "--dictionary X" or
// "--dictionary=X" alike, and -h/--help and --version are understood by all.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rurizuvod::programkit {

struct OptionRule {
  const char* longName;  // without the "--"
  char shortName;        // 0: the long name only
  bool takesValue;
};

struct GivenOption {
  const OptionRule* rule;
  std::string value;  // empty for an option without a value
};

struct CommandLine {
  std::vector<GivenOption> options;   // in the order given
  std::vector<std::string> operands;  // the other arguments, in order; all after "--"
  bool help = false;                  // -h or --help
  bool version = false;               // --version
  std::string error;                  // empty when every option was understood
};

// Reads arguments (argv without the program name). An unknown option, a
// missing or empty value, or a value given to an option that takes none is an
// error; nothing is printed, and it can be called any number of times.
CommandLine ReadCommandLine(std::span<const OptionRule> rules, const std::vector<std::string>& arguments);

// The release of every program ("3.5").
const char* ProgramVersion();

// What every program does first: for -h/--help the usage on standard output
// (status 0); for --version "PROGRAM VERSION" (status 0); for an error
// "PROGRAM: ERROR" and the usage on standard error (usageStatus). Nothing
// (carry on) otherwise.
std::optional<int> AnswerCommandLine(const char* program, const CommandLine& line, const char* usage,
                                     int usageStatus);

}  // namespace rurizuvod::programkit
