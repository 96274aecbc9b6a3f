// The token index: a hash table from token text to row number, which at
// release prints the nodes in the pre-order of the unbalanced search tree
// that the insertion order builds.
//
// Contract: texts compare byte-wise as unsigned bytes (strcmp); a root whose
// text is none counts as lower than any text. Nodes are never removed one by
// one; ReleaseIndex frees every node and text at once, and only SeedIndexRoot
// (through ResetDictionary) makes it usable again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

// Frees every node of the index and seeds the root with a new copy of "Z",
// row -1 and no children.
void SeedIndexRoot(TokenIndex& index);

// Sizes the hash table for about `texts` texts at once, so that a load of
// known size does not grow it step by step. Only a hint: nothing fails.
void ReserveIndex(TokenIndex& index, std::size_t texts);

// The address of the row field of the node for `text`, inserting a node
// (row -1) when the text is new. The caller stores the row it assigns there.
// Gives nullptr, after printing "Insufficient memory available\n" and
// setting index.outOfMemory, when no node could be allocated.
int32_t* FindOrInsertToken(TokenIndex& index, const char* text);

// As FindOrInsertToken, but gives the node itself, whose text (the root's or
// the arena's copy) lives as long as the index: rows point their text there.
TokenIndexNode* FindOrInsertTokenNode(TokenIndex& index, const char* text);
// The same for a text whose length (terminator excluded) is known, and
// whose IndexHash may be known too.
TokenIndexNode* FindOrInsertTokenNode(TokenIndex& index, const char* text, std::size_t length);
TokenIndexNode* FindOrInsertTokenNode(TokenIndex& index, const char* text, std::size_t length, uint32_t hash);

// The row of `text`, or -1 when the text has no node or its node no row.
int32_t FindTokenRow(const TokenIndex& index, const char* text);
// The same for a text whose length (terminator excluded) is known.
int32_t FindTokenRow(const TokenIndex& index, const char* text, std::size_t length);
// The same, for a text whose IndexHash is already worked out.
int32_t FindTokenRow(const TokenIndex& index, const char* text, std::size_t length, uint32_t hash);

// The key of the index hash: 128 bits drawn from the operating system once
// per process (see platform/process/random_seed.h), so that nobody outside the
// process can tell which texts share a slot.
struct IndexHashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// A fresh key from the operating system.
IndexHashKey DrawIndexHashKey();

// The process's key, drawn on first use and kept: every index of the
// process hashes with it.
inline const IndexHashKey& ProcessIndexHashKey() {
  static const IndexHashKey key = DrawIndexHashKey();
  return key;
}

// SipHash with `C` rounds per eight bytes and `D` final rounds over
// `length` bytes (read as little-endian words), keyed by `key`.
template <int C, int D>
inline uint64_t SipHash(const IndexHashKey& key, const char* text, std::size_t length) {
  uint64_t v0 = 0x736f6d6570736575ull ^ key.k0;
  uint64_t v1 = 0x646f72616e646f6dull ^ key.k1;
  uint64_t v2 = 0x6c7967656e657261ull ^ key.k0;
  uint64_t v3 = 0x7465646279746573ull ^ key.k1;
  auto round = [&v0, &v1, &v2, &v3]() {
    v0 += v1;
    v1 = (v1 << 13) | (v1 >> 51);
    v1 ^= v0;
    v0 = (v0 << 32) | (v0 >> 32);
    v2 += v3;
    v3 = (v3 << 16) | (v3 >> 48);
    v3 ^= v2;
    v0 += v3;
    v3 = (v3 << 21) | (v3 >> 43);
    v3 ^= v0;
    v2 += v1;
    v1 = (v1 << 17) | (v1 >> 47);
    v1 ^= v2;
    v2 = (v2 << 32) | (v2 >> 32);
  };
  auto absorb = [&v0, &v3, &round](uint64_t word) {
    v3 ^= word;
    for (int i = 0; i < C; ++i) round();
    v0 ^= word;
  };
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, text + at, 8);
    absorb(word);
  }
  uint64_t last = static_cast<uint64_t>(length) << 56;
  if (at < length) {
    uint64_t word = 0;
    std::memcpy(&word, text + at, length - at);
    last |= word;
  }
  absorb(last);
  v2 ^= 0xff;
  for (int i = 0; i < D; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// The hash that places `length` bytes of text in the table: SipHash-1-3
// under the process's key, folded to 32 bits, whose low bits pick the slot
// and whose top bits tag it. Keyed, so that texts chosen to share a slot
// cannot be made outside the process; it decides only where a text sits,
// never an order, so nothing printed or saved depends on it. Lookups made in
// a batch work it out once and pass it on.
inline uint32_t IndexHash(const char* text, std::size_t length) {
  const uint64_t hash = SipHash<1, 3>(ProcessIndexHashKey(), text, length);
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// Hints for lookups made in a batch, so that they overlap their waits on
// memory: bring the slot where a text with this hash would first be looked
// for into the cache; and the node that slot names when its tag matches
// (a likely match, not a confirmed one), or nullptr. Neither changes anything.
inline void PrefetchIndexSlot(const TokenIndex& index, uint32_t hash) {
  if (!index.slots.empty()) __builtin_prefetch(&index.slots[hash & (index.slots.size() - 1)]);
}
const TokenIndexNode* LikelyIndexNode(const TokenIndex& index, uint32_t hash);

// The nodes in the pre-order of the search tree that inserting their texts
// in insertion order builds: 0 for the root (left out when it has no text),
// n + 1 for node n of the pool. O(n log n) for any insertion order.
std::vector<uint32_t> IndexPreOrder(const TokenIndex& index);

// Prints "Element: %s\n" for every node in pre-order (the root first, then
// the left subtree, then the right one) and frees every node and text. Nothing
// recurses, so the depth of the tree does not matter.
void ReleaseIndex(TokenIndex& index);

// A heap copy of `text` with its terminator; throws std::bad_alloc.
std::unique_ptr<char[]> CopyTokenText(const char* text);

}  // namespace rurizuvod
