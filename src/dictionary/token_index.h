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
#include "dictionary/token_hash.h"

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
