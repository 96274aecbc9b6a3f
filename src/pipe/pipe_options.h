// The command line of rurizuvod-pipe.
#pragma once

#include <string>
#include <string_view>

namespace rurizuvod::pipe {

struct PipeOptions {
  std::string dictionary;  // -d; empty: the registry's default dictionary
  bool scoreOnly = false;  // -t: print only the spam probability
  bool help = false;       // -h
};

// False for an unknown option, a missing value or a stray argument.
bool ParsePipeOptions(int argc, char** argv, PipeOptions* options);

extern const std::string_view kPipeUsage;

}  // namespace rurizuvod::pipe
