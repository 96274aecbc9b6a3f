// The command line of rurizuvod-learn.
#pragma once

#include <string>
#include <vector>

#include "dictionary/token_counts.h"
#include "persistence/store_interface.h"
#include "programkit/command_line.h"

namespace rurizuvod::learn {

struct LearnOptions {
  std::string dictionary;
  TrainingSide side = TrainingSide::kSpam;
  LearnAction action = LearnAction::kLearn;
  std::vector<std::string> files;  // none: standard input
};

struct ParsedLearnOptions {
  LearnOptions options;
  programkit::CommandLine line;  // help, version, and the error (empty when understood)
};

// rurizuvod-learn -d DICTIONARY (--spam | --ham | --unspam | --unham) [FILE...]
// (-d also as -dDICTIONARY, --dictionary DICTIONARY or --dictionary=DICTIONARY;
// "--" ends the options).
ParsedLearnOptions ParseLearnOptions(const std::vector<std::string>& arguments);

extern const char kLearnUsage[];

}  // namespace rurizuvod::learn
