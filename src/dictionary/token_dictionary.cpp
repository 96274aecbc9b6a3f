// The process-wide dictionary, its reset and clear, and looking up the
// tokens of a message.
#include "dictionary/token_dictionary.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "dictionary/token_index.h"
#include "platform/process/prefault.h"

namespace rurizuvod {

TokenDictionary& Dictionary() {
  static TokenDictionary dictionary;
  return dictionary;
}

void ResetDictionary(TokenDictionary& dictionary) {
  if (dictionary.rowsUsed > dictionary.rowsTouched) dictionary.rowsTouched = dictionary.rowsUsed;
  dictionary.spamMessages = 0;
  dictionary.rowsUsed = 0;
  dictionary.cleanseCount = 0;
  dictionary.hamMessages = 0;
  dictionary.loadFailed = false;
  dictionary.saveRefusal = SaveRefusal::kNone;
  SeedIndexRoot(dictionary.index);
}

void ClearDictionary(TokenDictionary& dictionary) {
  // Rows past every rowsUsed since the last clear were never written: they
  // are left untouched, so a clear costs the rows in use, not the table.
  int32_t touched =
      dictionary.rowsUsed > dictionary.rowsTouched ? dictionary.rowsUsed : dictionary.rowsTouched;
  if (touched > kDictionaryRows) touched = kDictionaryRows;
  dictionary.rowsUsed = 0;
  dictionary.trainingSide = TrainingSide::kSpam;
  dictionary.hamMessages = 0;
  dictionary.spamMessages = 0;
  for (int32_t row = 0; row < touched; ++row) {
    TokenEntry& entry = dictionary.entries[row];
    entry.token = nullptr;
    entry.hamCount = 0;
    entry.spamCount = 0;
    entry.state = 0;
  }
  dictionary.rowsTouched = 0;
  ResetDictionary(dictionary);
}

void PrefaultRowsAhead(TokenDictionary& dictionary) {
  constexpr int32_t kRowsAhead = 4096;
  int32_t first = dictionary.rowsUsed;
  if (first < 0 || first >= kDictionaryRows || first % kRowsAhead != 0) return;
  int32_t rows = kDictionaryRows - first < kRowsAhead ? kDictionaryRows - first : kRowsAhead;
  PrefaultForWriting(&dictionary.entries[first], sizeof(TokenEntry) * static_cast<std::size_t>(rows));
}

namespace {

TokenCounts CountsOfRow(const TokenDictionary& dictionary, int32_t row) {
  if (row < 0 || row >= kDictionaryRows) return TokenCounts{};
  const TokenEntry& entry = dictionary.entries[row];
  return TokenCounts{entry.spamCount, entry.hamCount, true};
}

TokenCounts CountsOf(const TokenDictionary& dictionary, const TokenItem& item) {
  return CountsOfRow(dictionary, item.token ? FindTokenRow(dictionary.index, item.token.get(),
                                                           item.token.size(), item.token.hash())
                                            : -1);
}

}  // namespace

int32_t LookupToken(const TokenDictionary& dictionary, TokenItem& item) {
  const TokenCounts counts = CountsOf(dictionary, item);
  item.hamCount = counts.hamCount;
  item.spamCount = counts.spamCount;
  return counts.found ? 1 : 0;
}

void LookupTokens(const TokenDictionary& dictionary, std::span<const TokenItem> items,
                  std::span<TokenCounts> counts) {
  const std::size_t n = items.size() < counts.size() ? items.size() : counts.size();
  // A few dozen at a time, their slots, nodes and rows fetched ahead.
  constexpr std::size_t kBatch = 32;
  std::array<uint32_t, kBatch> hashes;
  for (std::size_t first = 0; first < n; first += kBatch) {
    const std::span<const TokenItem> batch = items.subspan(first, std::min(kBatch, n - first));
    PrepareTokenLookups(dictionary, batch, hashes.data());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const TokenItem& item = batch[i];
      counts[first + i] = CountsOfRow(
          dictionary,
          item.token ? FindTokenRow(dictionary.index, item.token.get(), item.token.size(), hashes[i]) : -1);
    }
  }
}

void PrepareTokenLookups(const TokenDictionary& dictionary, std::span<const TokenItem> items,
                         uint32_t* hashes) {
  // Three passes, each of independent reads, so their misses overlap: the
  // slots, then the nodes they name, then those nodes' texts and rows.
  const std::size_t count = items.size();
  for (std::size_t i = 0; i < count; ++i) {
    const TokenItem& item = items[i];
    hashes[i] = item.token ? item.token.hash() : 0;  // the item's text was hashed as it was set
    PrefetchIndexSlot(dictionary.index, hashes[i]);
  }
  for (std::size_t i = 0; i < count; ++i) __builtin_prefetch(LikelyIndexNode(dictionary.index, hashes[i]));
  for (std::size_t i = 0; i < count; ++i) {
    const TokenIndexNode* node = LikelyIndexNode(dictionary.index, hashes[i]);
    if (node == nullptr) continue;
    __builtin_prefetch(node->token);
    if (node->row >= 0 && node->row < kDictionaryRows) __builtin_prefetch(&dictionary.entries[node->row]);
  }
}

}  // namespace rurizuvod
