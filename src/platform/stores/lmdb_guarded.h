// The LMDB calls that touch the mapped data file, each run under a guard
// against memory faults, so that a damaged file (a page past its end, a
// bad pointer in a page) fails the call with kLmdbDamaged instead of
// killing the process.
//
// Contract: the same arguments and codes as the LMDB call of the same
// name; a fault gives kLmdbDamaged, and the transaction may then only be
// aborted (GuardedCommit aborts it itself). What a read hands back (key and
// value bytes) has been touched under the guard, so reading it afterwards
// cannot fault.
#pragma once

#include <lmdb.h>

namespace rurizuvod {

// A data file whose pages cannot all be read (or that is shorter than the
// pages its meta page says are in use).
inline constexpr int kLmdbDamaged = MDB_CORRUPTED;
// A data file that is empty, or is no LMDB data file at all.
inline constexpr int kLmdbEmpty = MDB_INVALID;

int GuardedGet(MDB_txn* txn, MDB_dbi dbi, MDB_val* key, MDB_val* value);
int GuardedPut(MDB_txn* txn, MDB_dbi dbi, MDB_val* key, MDB_val* value, unsigned flags);
int GuardedDel(MDB_txn* txn, MDB_dbi dbi, MDB_val* key);
int GuardedCursorGet(MDB_cursor* cursor, MDB_val* key, MDB_val* value, MDB_cursor_op op);
int GuardedCursorPut(MDB_cursor* cursor, MDB_val* key, MDB_val* value, unsigned flags);
int GuardedCursorDel(MDB_cursor* cursor, unsigned flags);
int GuardedStat(MDB_txn* txn, MDB_dbi dbi, MDB_stat* stat);
int GuardedDbiOpen(MDB_txn* txn, const char* name, unsigned flags, MDB_dbi* dbi);
int GuardedDrop(MDB_txn* txn, MDB_dbi dbi, int del);
int GuardedCommit(MDB_txn* txn);

}  // namespace rurizuvod
