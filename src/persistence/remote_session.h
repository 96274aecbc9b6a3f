// The remote dictionary service: only the opening and closing of a session
// exist. No connection is made and nothing is sent, read or written.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

// The remote form's reading operation: prints the session lines and leaves
// the dictionary as reset (no rows, both totals 0). Gives 0.
int32_t OpenRemoteDictionarySession(TokenDictionary& dictionary);

// The remote form's saving operation: prints the session lines. Gives 0.
int32_t CloseRemoteDictionarySession(TokenDictionary& dictionary);

}  // namespace rurizuvod
