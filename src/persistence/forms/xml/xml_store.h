// The XML form of the form table: a table form reading and writing the XML
// dictionary file, or reading an http(s) address (xml_dictionary.h).
#pragma once

#include <memory>

#include "dictionary/token_dictionary.h"
#include "persistence/store_interface.h"

namespace rurizuvod {

// A store of the XML form for the file or address at `path`, over the table.
std::unique_ptr<DictionaryStore> MakeXmlStore(const char* path, TokenDictionary& table,
                                              const StoreTraits& traits);

}  // namespace rurizuvod
