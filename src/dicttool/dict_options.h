// The command line of rurizuvod-dict: a subcommand and its arguments, with
// the options every program takes and explain's --all.
#pragma once

#include <string>
#include <vector>

#include "programkit/command_line.h"

namespace rurizuvod::dicttool {

struct DictOptions {
  std::string subcommand;              // "" when none was given
  std::vector<std::string> arguments;  // after the subcommand
  bool allTokens = false;              // -a, --all: explain lists every token
};

struct ParsedDictOptions {
  DictOptions options;
  programkit::CommandLine line;  // help, version, and the error (empty when understood)
};

// Reads argv[1..]. Options may stand anywhere; "--" ends them. Which
// subcommands there are and what they take is the caller's (subcommands.h).
ParsedDictOptions ParseDictOptions(const std::vector<std::string>& arguments);

// The options' part of the usage text, after the subcommands'.
extern const char kDictOptionsUsage[];

}  // namespace rurizuvod::dicttool
