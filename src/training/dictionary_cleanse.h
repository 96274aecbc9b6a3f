// The cleanse: making room in a full table by purging it, saving it and
// loading it back from its own path, so that purged rows are gone for good.
#pragma once

#include <cstdint>

#include "dictionary/dictionary_purge.h"
#include "dictionary/token_dictionary.h"

namespace rurizuvod {

// The purge limits the settings hold now.
PurgeLimits PurgeLimitsFromSettings();

// Unless cleanseCount has reached cleanseLimit: purge, save, release and
// reload the dictionary from its own path. A cleanse that leaves the table
// full sets cleanseCount to the limit, so it is not repeated until the next
// load; one that freed rows leaves the count at 0. Gives 1.
int32_t CleanseDictionary(TokenDictionary& dictionary);

}  // namespace rurizuvod
