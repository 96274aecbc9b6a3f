// The purge: marking rows that carry little information as no longer in use.
//
// Contract: a purge only sets row states to 0; rows disappear for good when
// the dictionary is saved (only rows in use are written) and loaded again.
// It gives 1 and reports through printed lines only.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

// The two tests a row must pass to stay in use.
struct PurgeLimits {
  int32_t minimumTokenCount = 2;  // ham + spam count below this purges the row
  double significance = 0.0005;   // spam and ham rates closer than this purge it
};

// Purges by total count (below minimumTokenCount) and by significance
// (spam and ham rates closer than the limit, in single precision), printing
// one "Purged" line per pass.
int32_t PurgeDictionary(TokenDictionary& dictionary, const PurgeLimits& limits);

}  // namespace rurizuvod
