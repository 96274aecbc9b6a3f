// Loading, saving and releasing a dictionary, in the form its path selects.
//
// Contract: the path alone picks the form: ".XML" anywhere in it (letters
// compared without regard to case) is the XML file, else "HTTP://" is the
// remote dictionary service, else the text file. Every operation works on the
// dictionary it is given and on no other. Every operation gives 1 (the
// remote session operations 0) whatever the reader or writer met; trouble is
// reported only by printed lines. A path over 1023 bytes is refused with a
// printed line and nothing is read or written for it.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

enum class DictionaryForm { kXml, kRemote, kText };

DictionaryForm SelectDictionaryForm(const char* path);

// The process-wide dictionary's loaded flag (see TokenDictionary::loaded).
int32_t& DictionaryLoaded();

// False, after printing a line that refuses it, for a path that does not fit
// the dictionary's 1024-byte path field (or no path at all).
bool DictionaryPathFits(const char* path);

// Copies the path into the dictionary's path field and gives 1. A path that
// does not fit is refused (see DictionaryPathFits): the field is emptied so
// that no later save can write to a cut or stale path, and 0 is given.
int32_t StoreDictionaryPath(TokenDictionary& dictionary, const char* path);

// Prints "Loading Dictionary...", stores the path in the dictionary, reads
// it, prints "Dictionary Loaded." and sets its loaded flag. A refused path
// leaves the dictionary reset and empty.
int32_t LoadDictionary(TokenDictionary& dictionary, const char* path);

// Clears the dictionary's loaded flag and releases it.
int32_t UnloadDictionary(TokenDictionary& dictionary);

// Saves first when the training mode is 1, then frees the row texts and the
// index (which prints one "Element: %s" line per node).
int32_t ReleaseDictionary(TokenDictionary& dictionary);

// Writes the dictionary in the form its path selects; the dictionary is not
// changed. A save that fails leaves the old file as it was. A dictionary whose
// load failed on a file that is there (see loadFailed), or whose training
// refused the save (see saveRefusal), is not written: a line says the file
// was left unchanged and why, as it does when memory runs out during the
// save (the temporary file is removed).
int32_t SaveDictionary(TokenDictionary& dictionary);

// Resets the dictionary and reads it in the form its path selects. Memory
// running out in a reader ends the load as a failed one (see
// FailLoadOutOfMemory).
int32_t ReadDictionaryFile(TokenDictionary& dictionary);

}  // namespace rurizuvod
