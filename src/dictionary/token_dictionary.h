// The one in-memory token dictionary: a fixed table of rows, the message
// totals, the dictionary's path, and the search tree from token text to row.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "dictionary/token_list.h"
#include "platform/limits.h"

namespace rurizuvod {

inline constexpr int32_t kDictionaryRows = 200000;

struct TokenEntry {
  std::unique_ptr<char[]> token;  // null while the row was never used
  int32_t hamCount = 0;
  int32_t spamCount = 0;
  int32_t state = 0;  // 1 in use, 0 free or purged
};

// One node of the token index. The root lives inside the dictionary and is
// seeded with "Z"; the other nodes are allocated as tokens are first met.
struct TokenIndexNode {
  std::unique_ptr<char[]> token;
  int32_t row = -1;  // -1 while no row has been given
  TokenIndexNode* left = nullptr;
  TokenIndexNode* right = nullptr;
  TokenIndexNode** parentLink = nullptr;
};

struct TokenDictionary {
  std::array<TokenEntry, kDictionaryRows> entries;
  int32_t rowsUsed = 0;
  int32_t trainingSide = 0;  // 0 spam, 1 ham
  char path[kPathSize] = {};
  int32_t hamMessages = 0;
  int32_t spamMessages = 0;
  int32_t cleanseCount = 0;
  int32_t wordGroupSize = 0;   // words per token for the tokenizer (0 acts as 1)
  int32_t wordGroupCount = 0;  // words in the token being built
  std::shared_ptr<void> xmlDocument;  // held while an XML dictionary loads
  std::shared_ptr<void> xmlEntries;
  TokenIndexNode index;  // the root of the token index
};

// The process-wide dictionary.
TokenDictionary& Dictionary();

}  // namespace rurizuvod
