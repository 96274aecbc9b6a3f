// Loading, saving and releasing a dictionary, through the store of the form
// its path selects (form_table.h, store_interface.h).
//
// Contract: the path alone picks the form. Every operation works on the
// dictionary it is given and on no other. The load, save and release give 1
// whatever the form met (their printed lines are the command's output);
// OpenDictionary gives the store's status, with the reason, to the callers
// that report causes themselves. A path over 1023 bytes is refused with a
// printed line and nothing is read or written for it.
#pragma once

#include <cstdint>
#include <memory>

#include "dictionary/token_dictionary.h"
#include "persistence/form_table.h"
#include "persistence/store_interface.h"

namespace rurizuvod {

// The process-wide dictionary's loaded flag (see TokenDictionary::loaded).
int32_t& DictionaryLoaded();

// False, after printing a line that refuses it, for a path that does not fit
// the dictionary's 1024-byte path field (or no path at all).
bool DictionaryPathFits(const char* path);

// Copies the path into the dictionary's path field, gives the dictionary a
// store of the form the path selects, made for that path (it keeps the store
// it has when that is of the same form and path, to be opened again) and
// gives 1. A path that does not fit
// is refused (see DictionaryPathFits): the field is emptied so that no later
// save can write to a cut or stale path, and 0 is given.
int32_t StoreDictionaryPath(TokenDictionary& dictionary, const char* path);

// The dictionary's store: the one it has, else a new one of the form its
// path selects, given to it. Only for callers that have the dictionary to
// themselves: scoring threads use the store a load gave.
DictionaryStore& StoreOf(TokenDictionary& dictionary);

// Gives the dictionary a store of the caller's making (a form the table does
// not hold: a test's, a tool's), not opened yet. The next path stored
// replaces it with the path's form.
void AttachStore(TokenDictionary& dictionary, std::shared_ptr<DictionaryStore> store);

// A store over the dictionary's own table, for one that was given no store
// (no path stored yet): the text form, never opened, only read.
std::unique_ptr<DictionaryStore> TableOnlyStore(TokenDictionary& dictionary);

// Opens the dictionary's store at its path; prints only what the form
// prints. The dictionary then holds the store's figures (Figures), and is
// kept from saves when the store found something it could not read whole.
// The status says why an open failed.
Status OpenDictionary(TokenDictionary& dictionary, OpenMode mode);

// Copies the store's totals and token count into the dictionary, whose
// reports print them (nothing to do for a table form: they are its own).
// Callers do this after each unit they apply through the store.
void CopyFigures(TokenDictionary& dictionary, DictionaryStore& store);

// Prints "Loading Dictionary...", stores the path in the dictionary, opens
// it, prints "Dictionary Loaded." and sets its loaded flag. A refused path
// leaves the dictionary reset and empty. The tokenizer the store recorded
// is taken for scoring (trainedTokenizer); one that the settings disagree
// with is said in the mail log, unless `quiet` (a load only looked at, as a
// reload's candidate is, whose real load says it).
int32_t LoadDictionary(TokenDictionary& dictionary, const char* path, OpenMode mode = OpenMode::kRead,
                       bool quiet = false);

// Clears the dictionary's loaded flag and releases it.
int32_t UnloadDictionary(TokenDictionary& dictionary);

// Saves first when the training mode is 1, then closes the store (a table
// form frees the row texts and the index, printing one "Element: %s" line
// per node).
int32_t ReleaseDictionary(TokenDictionary& dictionary);

// Commits the dictionary in the form its path selects; the counts are not
// changed. A save that fails leaves the old file as it was. A dictionary whose
// load failed on a file that is there (see loadFailed), or whose training
// refused the save (see saveRefusal), is not written: a line says the file
// was left unchanged and why, as it does when memory runs out during the
// save (the temporary file is removed).
int32_t SaveDictionary(TokenDictionary& dictionary);

}  // namespace rurizuvod
