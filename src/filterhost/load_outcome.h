// What a dictionary load made of its dictionary (see FilterLoadOutcome in
// rurizuvod/filter.h), told from what the load left in the dictionary and the
// store's own account of its open (DictionaryStore::LastOpen), never from the
// lines it printed.
//
// Contract: OutcomeOfLoad is called right after LoadDictionary, under the
// lock that load held, with the dictionary it loaded. It prints nothing and
// changes nothing. The text form's account takes a second look at its file
// (open it, read its first six bytes) for the system's reason for a file
// that could not be opened and whether the first line is a "Token<TAB>"
// header; a file replaced between the load and that look can give the newer
// file's reason.
#pragma once

#include <cstdint>
#include <string>

#include "dictionary/token_dictionary.h"
#include "rurizuvod/filter.h"

namespace rurizuvod {

struct LoadOutcome {
  int32_t outcome = FILTER_LOAD_NONE;
  int32_t tokens = 0;
  int32_t spamMessages = 0;
  int32_t hamMessages = 0;
  int32_t systemError = 0;  // errno behind the outcome, 0 when none
  std::string reason;       // why, in words; empty when the load went well
  std::string dictionary;   // the path or address loaded
};

LoadOutcome OutcomeOfLoad(const TokenDictionary& dictionary);

// Copies the outcome into the C report, texts cut to their fields.
void FillLoadReport(const LoadOutcome& outcome, FilterLoadReport* report);

}  // namespace rurizuvod
