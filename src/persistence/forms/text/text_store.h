// The text form of the form table: a table form reading and writing the text
// dictionary file (text_dictionary.h).
#pragma once

#include <memory>

#include "dictionary/token_dictionary.h"
#include "persistence/store_interface.h"

namespace rurizuvod {

// A store of the text form for the file at `path`, over the table.
std::unique_ptr<DictionaryStore> MakeTextStore(const char* path, TokenDictionary& table,
                                               const StoreTraits& traits);

}  // namespace rurizuvod
