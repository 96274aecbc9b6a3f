// The LMDB form: a dictionary path "lmdb:FOLDER" (the prefix in any letter
// case) names an LMDB environment in FOLDER, a store form behind
// store_interface.h.
//
// Layout (format version 1): the database "tokens" maps each token's bytes
// (binary-safe, in memcmp order) to its spam and ham counts (two int32,
// little-endian); "meta" holds "version", "totals" (spam and ham message
// totals, as the counts), "tokenizer" (an int32) and, once a compaction has
// replaced the environment, "retired"; "digests" maps each learned
// message's digest to the side it was learned on ('S' or 'H').
//
// Contract (beyond store_interface.h):
// - Open kRead opens what is there (missing: empty, "Loading Dictionary
//   Failed." as for a missing text file); kWrite creates the folder and the
//   environment when missing; kCreate reads nothing and keeps every count in
//   memory until Commit, which replaces the whole dictionary (digest record
//   included) in one write transaction, so readers see the old dictionary or
//   the new one and a crash leaves the old one.
// - kRead (the filter host) applies and learns each unit in a transaction of
//   its own at once; kWrite (-m, -p) applies additions in batches of whole
//   messages (at most kBatchMessages, or whatever is pending when another
//   operation or Commit comes); Learn is a transaction of its own, synced
//   before it returns, as is every Commit; kCreate learns in memory, its
//   digest record written with the rest at Commit. Other commits are
//   flushed but their meta page is not (a system crash may undo the latest,
//   never mix two).
// - Every transaction that finds the map full grows it and runs again; one
//   that finds the environment retired by a compaction opens the folder
//   again and runs there.
// - Figures gives the store's totals after Open and every unit, and the
//   tokens held at Open plus those each unit adds (kCreate: every token
//   trained, purged or not, as the table counts rows).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "persistence/store_interface.h"

namespace rurizuvod {

inline constexpr const char* kLmdbPrefix = "lmdb:";
inline constexpr int kBatchMessages = 128;

// The form table's maker.
std::unique_ptr<DictionaryStore> MakeLmdbStore(const char* path, TokenDictionary& table,
                                               const StoreTraits& traits);

// The folder an "lmdb:FOLDER" path names.
std::string LmdbFolderOf(const char* path);

// Replaces the environment of `path` with a compacted copy of it (written
// beside it, then swapped in by one rename); stores still on the old copy
// find it retired at their next transaction and open the new one. Prints
// nothing; 0 or a code, with *reason set.
int CompactLmdbDictionary(const char* path, uint64_t* before, uint64_t* after, std::string* reason);

// What CheckLmdbDictionary found beyond the tokens themselves.
struct LmdbCheck {
  std::vector<std::string> damage;  // each problem in words (empty: none)
  uint64_t spamDigests = 0;         // learned messages the digest record holds, by side
  uint64_t hamDigests = 0;
};

// Reads every page of the store at `path` (plain reads), then its digest
// record and the values of its tokens and meta database: pages that cannot
// be read or do not hold together, values of the wrong size, digests of the
// wrong length or side, more digests on a side than that side's total.
// Changes nothing. 0 (the verdict in *check) or a code with *reason set
// when the store could not be opened at all.
int CheckLmdbDictionary(const char* path, LmdbCheck* check, std::string* reason);

}  // namespace rurizuvod
