// Tables of command lines run through a real program: what it answers to
// --help, --version and lines it refuses, as a user sees it.
#pragma once

#include <string>
#include <vector>

namespace rurizuvod::testing {

struct CommandLineCase {
  std::vector<std::string> arguments;
  int exitStatus;
  std::string out;  // standard output begins with this ("": stays empty)
  std::string err;  // standard error begins with this ("": stays empty)
};

// Runs program once per case (standard input from `input`) and checks each.
void ExpectCommandLineAnswers(const std::string& program, const std::vector<CommandLineCase>& cases,
                              const std::string& input = "");

}  // namespace rurizuvod::testing
