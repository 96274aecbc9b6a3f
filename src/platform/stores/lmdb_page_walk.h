// Reads every page an LMDB data file uses, with plain reads (never mapped,
// so damage cannot fault), and tells the first damage met: a page past the
// end, a page that is not what its parent says, node offsets and sizes
// outside their page, keys out of order, counts in a database record that
// do not match its pages, a page reached twice.
//
// Contract: the walk starts at the meta page of transaction `txnid` (0: the
// newest); the caller holds a read transaction of that id, so no writer
// reuses the pages meanwhile. Databases with sorted duplicates are not
// walked into (the dictionary stores have none): such a node reads as
// damage. 0 with the verdict in *walk, or an errno code when the file could
// not be read at all.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace rurizuvod {

struct LmdbPageWalk {
  bool damaged = false;
  std::string damage;  // the first damage met, in words
  uint64_t pages = 0;  // pages in use, metas included
  // No meta page names `txnid` any more (later commits wrote over it): no
  // verdict; walk again in a newer read transaction.
  bool snapshotGone = false;
  std::map<std::string, uint64_t> entries;  // entries of each named database
};

int WalkLmdbDataFile(const std::string& dataPath, uint64_t txnid, LmdbPageWalk* walk);

}  // namespace rurizuvod
