// The purge over a dictionary's store, and the cleanse: making room in a full
// table by purging it, saving it and loading it back from its own path, so
// that purged rows are gone for good.
#pragma once

#include <cstdint>

#include "dictionary/dictionary_purge.h"
#include "dictionary/token_dictionary.h"
#include "persistence/store_interface.h"

namespace rurizuvod {

// The purge limits the settings hold now.
PurgeLimits PurgeLimitsFromSettings();

// Visits every token of the store and removes those JudgeToken purges,
// against the totals the store holds when the visit begins, then prints one
// "Purged" line per test (a token failing both counts in both). Gives 1.
int32_t PurgeStore(DictionaryStore& store, const PurgeLimits& limits);

// Unless cleanseCount has reached cleanseLimit: purge, save, release and
// reload the dictionary from its own path. A cleanse that leaves the table
// full sets cleanseCount to the limit, so it is not repeated until the next
// load; one that freed rows leaves the count at 0. Gives 1.
int32_t CleanseDictionary(TokenDictionary& dictionary);

}  // namespace rurizuvod
