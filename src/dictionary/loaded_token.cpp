// Adding a loaded token's row, and a load that ran out of memory.
#include "dictionary/loaded_token.h"

#include <cstring>

#include "dictionary/token_index.h"
#include "platform/output/console.h"

namespace rurizuvod {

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
