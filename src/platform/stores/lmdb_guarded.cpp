// LMDB calls under a memory-fault guard.
#include "platform/stores/lmdb_guarded.h"

#include "platform/process/memory_fault_guard.h"

namespace rurizuvod {
namespace {

// Reads every page of the returned bytes while still under the guard, so a caller that reads them
// later cannot fault; a null value is skipped.
void TouchVal(const MDB_val* val) {
  if (val != nullptr) TouchEveryPage(val->mv_data, val->mv_size);
}

// Runs the call under CatchMemoryFaultsIn: a memory fault turns into kLmdbDamaged, and any other
// result is the LMDB call's own code.
template <typename Call>
int Guard(Call call) {
  return CatchMemoryFaultsIn(call, kLmdbDamaged);
}

}  // namespace

int GuardedGet(MDB_txn* txn, MDB_dbi dbi, MDB_val* key, MDB_val* value) {
  return Guard([&] {
    const int rc = mdb_get(txn, dbi, key, value);
    // Only a found value is touched; on MDB_NOTFOUND nothing was handed back.
    if (rc == 0) TouchVal(value);
    return rc;
  });
}

int GuardedPut(MDB_txn* txn, MDB_dbi dbi, MDB_val* key, MDB_val* value, unsigned flags) {
  return Guard([&] { return mdb_put(txn, dbi, key, value, flags); });
}

int GuardedDel(MDB_txn* txn, MDB_dbi dbi, MDB_val* key) {
  return Guard([&] { return mdb_del(txn, dbi, key, nullptr); });
}

// A cursor read hands back both key and value, so both are touched.
int GuardedCursorGet(MDB_cursor* cursor, MDB_val* key, MDB_val* value, MDB_cursor_op op) {
  return Guard([&] {
    const int rc = mdb_cursor_get(cursor, key, value, op);
    if (rc == 0) {
      TouchVal(key);
      TouchVal(value);
    }
    return rc;
  });
}

int GuardedCursorPut(MDB_cursor* cursor, MDB_val* key, MDB_val* value, unsigned flags) {
  return Guard([&] { return mdb_cursor_put(cursor, key, value, flags); });
}

int GuardedCursorDel(MDB_cursor* cursor, unsigned flags) {
  return Guard([&] { return mdb_cursor_del(cursor, flags); });
}

int GuardedStat(MDB_txn* txn, MDB_dbi dbi, MDB_stat* stat) {
  return Guard([&] { return mdb_stat(txn, dbi, stat); });
}

int GuardedDbiOpen(MDB_txn* txn, const char* name, unsigned flags, MDB_dbi* dbi) {
  return Guard([&] { return mdb_dbi_open(txn, name, flags, dbi); });
}

int GuardedDrop(MDB_txn* txn, MDB_dbi dbi, int del) {
  return Guard([&] { return mdb_drop(txn, dbi, del); });
}

// Commit uses a code of its own (kLeft) rather than kLmdbDamaged, so a fault can be told apart
// from LMDB itself returning MDB_CORRUPTED. In that case the code is passed on as is, since a
// failed LMDB commit has already ended the transaction and must not be aborted again.
int GuardedCommit(MDB_txn* txn) {
  // A code no LMDB call gives: the commit was left half way by a fault.
  constexpr int kLeft = MDB_LAST_ERRCODE + 1000;
  auto commit = [&] { return mdb_txn_commit(txn); };
  const int rc = CatchMemoryFaultsIn(commit, kLeft);
  if (rc != kLeft) return rc;
  // It still holds the transaction (and the writer lock).
  mdb_txn_abort(txn);
  return kLmdbDamaged;
}

}  // namespace rurizuvod
