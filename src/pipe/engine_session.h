// The engine as the pipe filter uses it, through the library's public entry
// points: load one dictionary, score one spooled message.
#pragma once

#include <string>

namespace rurizuvod::pipe {

// What came of scoring one message.
struct PipeScore {
  std::string sp;       // the result record's SP text; "" when not scored
  std::string problem;  // why it was not scored; "" when it was
  std::string warning;  // scored, but the dictionary is worth a word ("" when not)
};

// Loads the dictionary (empty: the registry's default one) with FilterLoad,
// its report lines going wherever descriptor 1 points, and scores the message
// file with FilterCommand, header stamping off, when the load outcome lets
// the engine score (hostkit::StandingOf). The dictionary is not released:
// nothing this run does needs saving, and the release would only print one
// line per token.
PipeScore ScoreWithDictionary(const std::string& dictionary, const std::string& messagePath);

}  // namespace rurizuvod::pipe
