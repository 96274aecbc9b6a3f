// Adding tokens on the training side, with the cleanse of a full table.
#include "training/token_adding.h"

#include <array>
#include <cstdint>
#include <limits>
#include <new>

#include "dictionary/token_index.h"
#include "platform/console.h"
#include "training/dictionary_cleanse.h"

namespace rurizuvod {
namespace {

// Counts stop at the int32 limits instead of overflowing.
int32_t AddCount(int32_t count, int32_t more) {
  int64_t sum = static_cast<int64_t>(count) + more;
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

}  // namespace

int32_t AddToken(TokenDictionary& dictionary, const TokenItem& item) {
  if (!item.token) return 0;
  return AddTokenHashed(dictionary, item, IndexHash(item.token.get(), item.token.size()));
}

int32_t AddTokenHashed(TokenDictionary& dictionary, const TokenItem& item, uint32_t hash) {
  if (!item.token) return 0;
  // One row is always kept back: training stops at 199,999 rows.
  if (dictionary.rowsUsed + 1 >= kDictionaryRows) {
    ConsoleWrite("*");
    CleanseDictionary(dictionary);
    if (dictionary.rowsUsed + 1 >= kDictionaryRows) return 0;
  }
  TokenIndexNode* node = FindOrInsertTokenNode(dictionary.index, item.token.get(), item.token.size(), hash);
  if (node == nullptr) return 0;
  if (node->row >= 0) {
    // A purged row still takes counts until the next save and load.
    TokenEntry& entry = dictionary.entries[node->row];
    if (dictionary.trainingSide == TrainingSide::kSpam) {
      entry.spamCount = AddCount(entry.spamCount, item.spamCount);
    } else {
      entry.hamCount = AddCount(entry.hamCount, item.hamCount);
    }
    return 1;
  }
  // The row shares its node's text: nothing is copied per row.
  PrefaultRowsAhead(dictionary);
  TokenEntry& entry = dictionary.entries[dictionary.rowsUsed];
  entry.token = node->token;
  node->row = dictionary.rowsUsed;
  ++dictionary.rowsUsed;
  entry.state = 1;
  if (dictionary.trainingSide == TrainingSide::kHam) {
    entry.hamCount = item.hamCount;
    entry.spamCount = 0;
  } else {
    entry.hamCount = 0;
    entry.spamCount = item.spamCount;
  }
  return 1;
}

int32_t AddTokenList(const TokenList& list, TokenDictionary& dictionary) {
  int32_t count = list.itemCount < kTokenListCapacity ? list.itemCount : kTokenListCapacity;
  if (count <= 0) return 1;
  std::array<uint32_t, kTokenListCapacity> hashes;
  PrepareTokenLookups(dictionary, list, count, hashes.data());
  for (int32_t i = 0; i < count; ++i)
    AddTokenHashed(dictionary, list.items[i], hashes[static_cast<std::size_t>(i)]);
  return 1;
}

}  // namespace rurizuvod
