// The -c and -m commands: a dictionary created from two folders, or two
// folders merged into an existing dictionary.
//
// Contract: both return 1 and leave the dictionary saved at `dictionaryPath`
// and released. Create starts from an empty table, purges after training and
// prints a four-line summary; when it read no message and a file is at the
// path, that file is left as it was (the save says so). Merge starts from the
// file's contents (or from empty when it is not there) and prints nothing of
// its own after the walk.
#pragma once

#include <cstdint>

namespace rurizuvod {

int32_t CreateDictionary(const char* spamFolder, const char* hamFolder, const char* dictionaryPath);
int32_t MergeDictionary(const char* spamFolder, const char* hamFolder, const char* dictionaryPath);

}  // namespace rurizuvod
