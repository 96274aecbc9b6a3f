// Token counts gathered in memory, as the LMDB form builds a whole
// dictionary (-c) or a batch of messages before writing them in one
// transaction: an open-addressing table of entries whose texts live in one
// arena, with no size limit but memory.
//
// Contract: a token is found by its bytes and its TokenTextHash. A removed
// token is only marked (found false) and comes back with zero counts when
// it is added again. Sorted gives the tokens held in memcmp order of their
// bytes. Throws std::bad_alloc when memory runs out (the table stays as it
// was before the call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictionary/token_counts.h"

namespace rurizuvod {

class TokenCountTable {
 public:
  // The counts of the token, made (0, 0, found) when it is not held.
  TokenCounts& FindOrAdd(std::string_view token, uint32_t hash, bool* added);
  // The counts of the token, or nullptr when it is not held.
  TokenCounts* Find(std::string_view token, uint32_t hash);
  void Remove(TokenCounts& counts) { counts.found = false; }

  // Calls visit(token, counts) for every token held, in no order; a visit
  // that gives true removes the token.
  template <typename Visit>
  void ForEach(Visit visit) {
    for (Entry& entry : entries_) {
      if (entry.counts.found && visit(TextOf(entry), entry.counts)) entry.counts.found = false;
    }
  }

  std::vector<std::pair<std::string_view, TokenCounts>> Sorted() const;
  void Clear();
  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    uint64_t offset;
    uint32_t length;
    uint32_t hash;
    TokenCounts counts;
  };
  std::string_view TextOf(const Entry& entry) const {
    return std::string_view(texts_.data() + entry.offset, entry.length);
  }
  // The slot holding the token, or the empty slot where it would go.
  std::size_t SlotOf(std::string_view token, uint32_t hash) const;
  void Grow();

  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // entry number + 1; 0 for an empty slot
  std::string texts_;
};

}  // namespace rurizuvod
