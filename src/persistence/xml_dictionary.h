// The XML form of the dictionary file.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

// Writes the dictionary to its path in the XML form. Returns 0 when no
// document can be created, 1 otherwise.
int32_t WriteXmlDictionary(TokenDictionary& dictionary);

// Reads the file or address named by the dictionary's path into a freshly
// reset dictionary. Returns 1 when the document loaded, 0 when it did not.
int32_t ReadXmlDictionary(TokenDictionary& dictionary);

}  // namespace rurizuvod
