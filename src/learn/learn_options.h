// The command line of rurizuvod-learn.
#pragma once

#include <string>
#include <vector>

#include "dictionary/token_counts.h"
#include "persistence/store_interface.h"

namespace rurizuvod::learn {

struct LearnOptions {
  std::string dictionary;
  TrainingSide side = TrainingSide::kSpam;
  LearnAction action = LearnAction::kLearn;
  std::vector<std::string> files;  // none: standard input
  bool help = false;
};

struct ParsedLearnOptions {
  LearnOptions options;
  std::string error;  // empty when the line was understood
};

// rurizuvod-learn -d DICTIONARY (--spam | --ham | --unspam | --unham) [FILE...]
// ("-d DICTIONARY" or "--dictionary=DICTIONARY"; "--" ends the options).
ParsedLearnOptions ParseLearnOptions(const std::vector<std::string>& arguments);

extern const char kLearnUsage[];

}  // namespace rurizuvod::learn
