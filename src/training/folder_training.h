// Training the dictionary from a folder of spam and a folder of ham, walking
// both at once in proportion to their sizes.
//
// Contract: CountFolderFiles gives the number of message files of a folder (0
// when it cannot be listed). TrainFromFolders reads every readable message
// file of both folders, counts it on its side, adds its tokens to the
// dictionary, prints "Ham added=%d, Spam added=%d\n" once per cycle and "\n"
// at the end, and returns 1. A folder that cannot be listed, or whose file
// paths would pass 1023 bytes (refused with a printed line), trains
// nothing from either folder. When memory runs out for a token (the index's
// outOfMemory), the walk stops after that message's cycle line and the
// dictionary's saveRefusal keeps any save from replacing its file; when the
// store fails a message (a store form that cannot write), the walk stops
// the same way and that message is not counted as added.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

int32_t CountFolderFiles(const char* folder);

int32_t TrainFromFolders(TokenDictionary& dictionary, const char* spamFolder, const char* hamFolder);

}  // namespace rurizuvod
