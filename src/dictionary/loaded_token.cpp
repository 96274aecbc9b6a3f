// Adding a loaded token's row (the first occurrence in a file wins), and a
// load that ran out of memory.
#include "dictionary/loaded_token.h"

#include <cstring>

#include "dictionary/token_index.h"
#include "platform/console.h"

namespace rurizuvod {

bool AddLoadedRow(TokenDictionary& dictionary, const char* text, std::size_t length, uint32_t hash,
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

int32_t AddLoadedToken(TokenDictionary& dictionary, const LoadedToken& token) {
  // Only the first 63 bytes count, also of a record filled to its last byte.
  constexpr std::size_t kTokenSize = sizeof token.text;
  char text[kTokenSize];
  const std::size_t length = strnlen(token.text, kTokenSize - 1);
  std::memcpy(text, token.text, length);
  text[length] = '\0';
  return AddLoadedRow(dictionary, text, length, IndexHash(text, length), token.hamCount, token.spamCount) ? 1
                                                                                                          : 0;
}

int32_t FailLoadOutOfMemory(TokenDictionary& dictionary) {
  ConsolePrint("\nLoading Dictionary Failed: out of memory after %ld tokens\n",
               static_cast<long>(dictionary.rowsUsed));
  dictionary.loadFailed = true;
  return 0;
}

}  // namespace rurizuvod
