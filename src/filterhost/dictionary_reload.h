// Whether a load may replace the dictionary that is loaded: the new one is
// read into a table of its own first, with its report lines held back, and
// replaces the loaded one only when it is worth scoring with. A missing,
// unreadable, damaged or empty file never takes the place of a dictionary
// that holds tokens.
//
// Contract: the caller holds no dictionary lock and is the only thread
// loading (the reload service). The loaded dictionary is only read, except
// that in training mode, when the new path is its own, it is saved first (as
// the reload's release would), because the reload reads back what it saved.
// Between the check and the load the file may still change; the load's own
// outcome then tells.
#pragma once

#include <cstdint>
#include <string>

#include "dictionary/token_dictionary.h"
#include "filterhost/load_outcome.h"

namespace rurizuvod {

struct ReplacementCheck {
  bool replaces = false;
  LoadOutcome candidate;  // what reading the new dictionary came to
  std::string printed;    // the lines the read (and a save first) printed
};

// True when a dictionary read with `candidate` may replace a loaded one that
// holds `loadedRows` tokens: it was read with tokens (loaded, or a full
// table), or the loaded one holds none and the new one was read through
// (empty, no header, the remote form).
bool WorthReplacing(const LoadOutcome& candidate, int32_t loadedRows);

// Reads `path` into a table of its own and tells whether it may replace
// `loaded`. Memory running out is a refusal.
ReplacementCheck CheckReplacement(TokenDictionary& loaded, const char* path);

// The outcome recorded when the loaded dictionary stays: FILTER_LOAD_KEPT,
// the candidate's path, system error and why it was not taken, and the
// token count and totals of the dictionary still in use. Call it under the
// dictionary lock (shared is enough).
LoadOutcome KeptOutcome(const LoadOutcome& candidate, const TokenDictionary& loaded);

}  // namespace rurizuvod
