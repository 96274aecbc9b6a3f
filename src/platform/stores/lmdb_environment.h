// An LMDB environment in a folder (data.mdb and lock.mdb), opened once per
// process and shared by every store of that process that names the folder.
//
// Contract: LMDB forbids opening one environment twice in a process (closing
// the second handle would drop the first one's file locks), so
// OpenLmdbEnvironment hands out the handle the process has open for the
// same folder (same device and inode) when there is one. An environment is
// opened for writing when the process may write its files, else read-only.
// An empty data.mdb is refused (kLmdbEmpty: never made into a new store),
// and so is one shorter than the last page its meta page names
// (kLmdbDamaged). At every open the reader slots of dead processes are
// cleared, and lock.mdb takes data.mdb's owner and group, and its mode with
// a write bit for the group when the group may read (a reader takes a slot
// in it), never one for others. Every call gives 0 or an LMDB/errno code
// (LmdbErrorText tells it).
//
// Transactions: every transaction of the process runs under mapGuard()
// shared; changing the map size takes it alone, so no transaction of this
// process is open then, as LMDB requires. Commits are not synced one by one
// (MDB_NOMETASYNC: data pages are flushed at each commit, the meta page is
// not, so a system crash may undo the last commits but never mixes two);
// Sync() makes every commit so far durable.
#pragma once

#include <lmdb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace rurizuvod {

// The named databases of a dictionary environment.
struct LmdbDatabases {
  MDB_dbi tokens = 0;   // token bytes -> counts
  MDB_dbi meta = 0;     // format version, totals, tokenizer, retirement mark
  MDB_dbi digests = 0;  // learned-message digest -> side
};

class LmdbEnvironment {
 public:
  LmdbEnvironment(MDB_env* env, std::string folder, bool readOnly, uint64_t device, uint64_t inode);
  ~LmdbEnvironment();
  LmdbEnvironment(const LmdbEnvironment&) = delete;
  LmdbEnvironment& operator=(const LmdbEnvironment&) = delete;

  MDB_env* env() const { return env_; }
  const std::string& folder() const { return folder_; }
  bool readOnly() const { return readOnly_; }
  const LmdbDatabases& databases() const { return databases_; }
  void SetDatabases(const LmdbDatabases& databases) { databases_ = databases; }
  std::shared_mutex& mapGuard() { return mapGuard_; }

  // Under mapGuard() alone: doubles the map, so a transaction that found it
  // full can be run again.
  int Grow();
  // Under mapGuard() alone: takes the size another process grew the map to.
  int AdoptSize();
  // fsync of everything committed so far.
  int Sync();
  // Walks every page in use once for the life of the handle (later calls
  // give the first answer): kLmdbDamaged when one is damaged (damage() then
  // says how). Run before the first write, which could otherwise spread the
  // damage or fault in ways no guard catches.
  int VerifyPages();
  std::string damage() const {
    std::lock_guard<std::mutex> hold(verifyGuard_);
    return damage_;
  }

  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }

 private:
  MDB_env* env_;
  std::string folder_;
  bool readOnly_;
  uint64_t device_;
  uint64_t inode_;
  LmdbDatabases databases_;
  std::shared_mutex mapGuard_;
  mutable std::mutex verifyGuard_;
  bool verified_ = false;
  int verifyCode_ = 0;
  std::string damage_;
};

// How a folder is opened: only when an environment is there, or created
// (the folder too) when it is missing.
enum class LmdbOpen { kExisting, kCreate };

// Opens the environment in `folder` (or shares the one the process holds).
// ENOENT when it is not there and kExisting was asked for. `prepare` runs
// once, when this call is the one that opens it, with the new handle, before
// anyone else may use it (to open the named databases); a code it returns
// fails the open.
int OpenLmdbEnvironment(const std::string& folder, LmdbOpen how, int (*prepare)(LmdbEnvironment& environment),
                        std::shared_ptr<LmdbEnvironment>* opened);

// The least map size an environment opened from now on starts with
// (address space, not disk; it starts at twice its data file when that is
// more): 64 MiB. A test makes it small for the life of a scope to see the
// map grow (scopes nest).
std::size_t LmdbInitialMapSize();
class ScopedLmdbMapSize {
 public:
  explicit ScopedLmdbMapSize(std::size_t bytes);
  ~ScopedLmdbMapSize();
  ScopedLmdbMapSize(const ScopedLmdbMapSize&) = delete;
  ScopedLmdbMapSize& operator=(const ScopedLmdbMapSize&) = delete;

 private:
  std::size_t previous_;
};

// The text of an LMDB or errno code.
std::string LmdbErrorText(int code);

// The bytes of data.mdb and lock.mdb in the folder (0 for a missing one).
uint64_t LmdbFilesSize(const std::string& folder);

// Writes a compacted copy of the environment into the empty folder
// `target`.
int CopyLmdbCompacted(LmdbEnvironment& environment, const std::string& target);

// Gives the environment folder `copy` (a compacted copy of `original`) the
// owner, group and mode of `original`'s folder and data file, and a lock.mdb
// as an open would make it, before it takes the original's place.
int MatchCopyToOriginal(const std::string& original, const std::string& copy);

// The path with every link and "." or ".." resolved (realpath), or the path
// as given when it cannot be resolved (it is not there).
std::string ResolvedPath(const std::string& path);

// Swaps two paths in one step (renameat2 RENAME_EXCHANGE): each then names
// what the other named, and neither is ever missing.
int ExchangePaths(const std::string& first, const std::string& second);

// Removes an environment folder a store no longer uses: data.mdb, lock.mdb
// and the folder itself.
int RemoveLmdbFolder(const std::string& folder);

// A fresh name beside `path` ("<path>.<what>-XXXXXX"), reserved by making a
// folder under it; ENOENT-style codes when it cannot be made.
int MakeSiblingFolder(const std::string& path, const char* what, std::string* made);

}  // namespace rurizuvod
