// The one in-memory token dictionary: a fixed table of rows, the message
// totals, the dictionary's path, and the index from token text to row.
//
// Contract: rows 0 to rowsUsed - 1 have been handed out, in order, and are
// never reused until the next reset; each token text has at most one row and
// at most one index node. Token texts are compared byte-wise as unsigned
// bytes (strcmp order), case-sensitively. Nothing here takes a lock: callers
// that share the dictionary between threads serialise their calls.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/limits.h"
#include "base/relaxed.h"
#include "dictionary/token_counts.h"
#include "dictionary/token_list.h"
#include "dictionary/token_text_arena.h"

namespace rurizuvod {

inline constexpr int32_t kDictionaryRows = 200000;

// The dictionary's open form, defined by the persistence code
// (persistence/store_interface.h); the table only holds it.
class DictionaryStore;

struct TokenEntry {
  // The text of the row's index node, owned by the index: null while the row
  // was never used, and valid only until the index is next reset or released.
  const char* token = nullptr;
  int32_t hamCount = 0;
  int32_t spamCount = 0;
  int32_t state = 0;  // 1 in use, 0 free or purged
};

// One token of the index. The root is part of the dictionary and is seeded
// with "Z"; the other nodes are made as tokens are first met, and their
// texts live in the index's arena.
struct TokenIndexNode {
  const char* token = nullptr;  // null only for a root that lost its text at release
  uint32_t hash = 0;            // of the text, kept to grow the table without rehashing texts
  int32_t row = -1;             // -1 while no row has been given
};

// Owns the index's nodes in insertion order, in one array reserved for the
// most nodes an index may hold, so that node addresses (and so the row fields
// handed to callers) stay fixed. Only the pages of nodes handed out are
// touched; the release reuses the same array to work out the print order.
class TokenIndexNodePool {
 public:
  // Node numbers must fit the index's 18-bit slot fields.
  static constexpr std::size_t kMostNodes = (std::size_t{1} << 18) - 2;

  // A fresh node (no text, row -1); throws std::bad_alloc, also when the
  // pool already holds kMostNodes.
  TokenIndexNode* New();
  // Frees every node handed out so far.
  void Clear();
  std::size_t size() const { return nodes_.size(); }
  TokenIndexNode& operator[](std::size_t number) { return nodes_[number]; }
  const TokenIndexNode& operator[](std::size_t number) const { return nodes_[number]; }
  // The release's working room: every node, and one more place for the root.
  std::vector<TokenIndexNode>& Storage() { return nodes_; }

 private:
  std::vector<TokenIndexNode> nodes_;
};

// From token text to row number: a hash table over the nodes (open
// addressing, linear probing). The search tree that the insertion order
// would build is never walked; its shape is worked out only at release,
// where its pre-order is printed.
struct TokenIndex {
  TokenIndexNode root;
  TokenIndexNodePool nodes;
  TokenTextArena texts;
  std::vector<uint32_t> slots;  // top hash bits | node number + 1, 0 when empty; a power of two long
  bool outOfMemory = false;     // a text got no node for want of memory since the last seed
};

// Why a dictionary that loaded (or was created) may still not be saved over
// its file.
enum class SaveRefusal : uint8_t {
  kNone,
  kNothingRead,          // a create read no message, and a file is at the path
  kTrainingOutOfMemory,  // memory ran out for tokens while training
};

struct TokenDictionary {
  std::array<TokenEntry, kDictionaryRows> entries;
  int32_t rowsUsed = 0;
  int32_t rowsTouched = 0;                          // the most rows in use since the last clear
  TrainingSide trainingSide = TrainingSide::kSpam;  // the side training adds to
  char path[kPathSize] = {};
  int32_t hamMessages = 0;
  int32_t spamMessages = 0;
  int32_t cleanseCount = 0;
  int32_t loaded = 0;  // 1 from LoadDictionary to UnloadDictionary; scoring tests it
  // The "Bayesian Tokenizer" value the store recorded it was trained with
  // (an lmdb: or Redis store), set by each load; -1 when it records none.
  // Scoring cuts messages as it was trained, whatever the settings say.
  Relaxed<int32_t> trainedTokenizer = -1;
  // Set when the last load met a file that is there but could not be read
  // whole (a read error, memory running out); no save may then replace that
  // file.
  bool loadFailed = false;
  // Set when training could not give the file what it was asked to: no save
  // may then replace the file (see SaveRefusal).
  SaveRefusal saveRefusal = SaveRefusal::kNone;
  // The tokenizer's grouping state. Scoring threads of the filter host share
  // it without the dictionary lock, hence relaxed atomics.
  Relaxed<int32_t> wordGroupSize = 0;   // words per token for the tokenizer (0 acts as 1)
  Relaxed<int32_t> wordGroupCount = 0;  // words in the token being built
  // The form the path selected, through which everything reaches the
  // counts; set by the persistence code when a path is stored.
  std::shared_ptr<DictionaryStore> store;
  TokenIndex index;
};

// The process-wide dictionary (zero-filled at first use). It is large: any
// other TokenDictionary belongs on the heap, never on the stack.
TokenDictionary& Dictionary();

// Sets rowsUsed, both message totals and cleanseCount to 0, clears
// loadFailed and saveRefusal and gives the
// dictionary a fresh index holding only the root "Z". Rows, trainingSide,
// path and the word-group fields are left as they are.
void ResetDictionary(TokenDictionary& dictionary);

// Empties every row (text, counts, state), sets rowsUsed, trainingSide and
// both totals to 0, then resets the dictionary.
void ClearDictionary(TokenDictionary& dictionary);

// Called before row rowsUsed is first written: at every 4,096th row it makes
// the pages of the next 4,096 rows present at once (see platform/process/prefault.h).
void PrefaultRowsAhead(TokenDictionary& dictionary);

// Copies the counts of the item's token into the item and gives 1 when the
// token has a row (purged or not); otherwise sets both counts to 0, gives 0.
int32_t LookupToken(const TokenDictionary& dictionary, TokenItem& item);

// The counts of the token of each of items[0..n) into counts[0..n) (n the
// shorter size): found when it has a row (purged or not), else both counts
// 0. The items are left as they are.
void LookupTokens(const TokenDictionary& dictionary, std::span<const TokenItem> items,
                  std::span<TokenCounts> counts);

// Gives the IndexHash of the text of each item (kept in the item) in
// hashes[i] (0 for an item without text), and brings into the cache what
// looking each up will read: its slot, its node, its text and its row. Additions and lookups
// made in turn afterwards then seldom wait on memory. Only a hint: it
// changes nothing.
void PrepareTokenLookups(const TokenDictionary& dictionary, std::span<const TokenItem> items,
                         uint32_t* hashes);

}  // namespace rurizuvod
