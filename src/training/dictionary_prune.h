// The prune command: a dictionary file cleansed of rare and uninformative
// tokens and saved again.
#pragma once

#include <cstdint>

namespace rurizuvod {

// Loads the dictionary at `path` into the process-wide dictionary, cleanses
// it, saves and releases it. A path over 1023 bytes is refused with a
// printed line and nothing is read or written. Gives 1.
int32_t PruneDictionary(const char* path);

}  // namespace rurizuvod
