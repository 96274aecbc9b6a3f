// The command line of rurizuvod-pipe.
#pragma once

#include <string>
#include <vector>

#include "programkit/command_line.h"

namespace rurizuvod::pipe {

struct PipeOptions {
  std::string dictionary;  // -d, --dictionary; empty: the registry's default dictionary
  bool scoreOnly = false;  // -t, --score-only: print only the spam probability
};

struct ParsedPipeOptions {
  PipeOptions options;
  programkit::CommandLine
      line;  // help, version, and errors: an unknown option, a missing value, a stray argument
};

// Reads argv[1..].
ParsedPipeOptions ParsePipeOptions(const std::vector<std::string>& arguments);

extern const char kPipeUsage[];

}  // namespace rurizuvod::pipe
