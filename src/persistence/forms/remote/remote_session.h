// The remote dictionary service: only the opening and closing of a session
// exist. No connection is made and nothing is sent, read or written.
#pragma once

#include <cstdint>
#include <memory>

#include "dictionary/token_dictionary.h"
#include "persistence/store_interface.h"

namespace rurizuvod {

// The remote form of the form table: a table form whose reading and saving
// open and close a session.
std::unique_ptr<DictionaryStore> MakeRemoteStore(const char* path, TokenDictionary& table,
                                                 const StoreTraits& traits);

// The remote form's reading operation: prints the session lines and leaves
// the dictionary as reset (no rows, both totals 0). Gives 0.
int32_t OpenRemoteDictionarySession(TokenDictionary& dictionary);

// The remote form's saving operation: prints the session lines. Gives 0.
int32_t CloseRemoteDictionarySession(TokenDictionary& dictionary);

}  // namespace rurizuvod
