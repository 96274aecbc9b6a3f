// The engine as the pipe filter uses it, through the library's public entry
// points: load one dictionary, score one spooled message.
#pragma once

#include <string>

namespace rurizuvod::pipe {

// Loads the dictionary (empty: the registry's default one) with FilterLoad,
// its report lines going wherever descriptor 1 points. True when the engine
// went through the dictionary (its load outcome); false when the load failed
// or the path cannot be put in a command text, so nothing should be scored
// against it.
bool LoadDictionaryForPipe(const std::string& dictionary);

// Scores the message file with FilterCommand, header stamping off. Gives
// the result record's SP text, or "" when the message could not be scored.
std::string ScoreSpooledMessage(const std::string& path);

}  // namespace rurizuvod::pipe
