// Pruning: marking rows that carry little information as purged, and the
// cleanse that saves, releases and reloads the dictionary to drop them.
//
// Contract: a purge only sets row states to 0; rows disappear for good when
// the dictionary is saved (only rows in use are written) and loaded again.
// Every operation gives 1 and reports through printed lines only.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

// Purges by total count (below minimumTokenCount) and by significance
// (spam and ham rates closer than purgeSignificance, in single precision),
// printing one "Purged" line per pass.
int32_t PurgeDictionary(TokenDictionary& dictionary);

// Unless cleanseCount has reached cleanseLimit: purge, save, release and
// reload the dictionary from its own path. A cleanse that leaves
// the table full sets cleanseCount to the limit, so it is not repeated until
// the next load; one that freed rows leaves the count at 0.
int32_t CleanseDictionary(TokenDictionary& dictionary);

// The prune command: load the dictionary at `path`, cleanse it, save and
// release it. A path over 1023 bytes is refused with a printed line.
int32_t PruneDictionary(const char* path);

}  // namespace rurizuvod
