// Rows as a dictionary file's reader hands them to the table: every reader
// (the text file's, the XML file's) adds what it read through here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dictionary/token_dictionary.h"
#include "dictionary/token_index.h"

namespace rurizuvod {

// One token as a file reader hands it to the dictionary.
struct LoadedToken {
  char text[64] = {};  // NUL-terminated, at most 63 bytes
  int32_t length = 0;  // bytes in text, terminator excluded
  int32_t hamCount = 0;
  int32_t spamCount = 0;
};

// Gives the token a new row with the record's counts unless it already has
// one (the first occurrence in a file wins) or the table is full. Only the
// first 63 bytes of the text count. Gives 1, or 0 when memory ran out for
// the row: loadFailed is then set, so that no save replaces the file with
// the rows it did hold, and the reader stops.
int32_t AddLoadedToken(TokenDictionary& dictionary, const LoadedToken& token);

// The same for `length` bytes of a terminated text whose IndexHash is
// `hash` (the path of a reader that hashes a batch ahead); false when memory
// ran out for the row. Inline: a load calls it once per row.
inline bool AddLoadedRow(TokenDictionary& dictionary, const char* text, std::size_t length, uint32_t hash,
                         int32_t hamCount, int32_t spamCount) {
  // A repeated token would change nothing once the table is full.
  if (dictionary.rowsUsed >= kDictionaryRows) return true;
  TokenIndexNode* node = FindOrInsertTokenNode(dictionary.index, text, length, hash);
  if (node == nullptr) {
    // The file holds a row the dictionary cannot: no save may replace the
    // file with what was read.
    dictionary.loadFailed = true;
    return false;
  }
  if (node->row >= 0) return true;
  // The row shares its node's text: nothing is copied per row.
  PrefaultRowsAhead(dictionary);
  TokenEntry& entry = dictionary.entries[dictionary.rowsUsed];
  entry.token = node->token;
  node->row = dictionary.rowsUsed;
  ++dictionary.rowsUsed;
  entry.hamCount = hamCount;
  entry.spamCount = spamCount;
  entry.state = 1;
  return true;
}

// A load that ran out of memory: prints "\nLoading Dictionary Failed: out of
// memory after N tokens\n", sets loadFailed (the rows so far stay for
// scoring) and gives 0.
int32_t FailLoadOutOfMemory(TokenDictionary& dictionary);

}  // namespace rurizuvod
