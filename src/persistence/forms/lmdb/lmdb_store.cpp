// The LMDB form: counts in an LMDB environment, read and changed in
// transactions.
#include "persistence/forms/lmdb/lmdb_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ascii_case.h"
#include "base/thread_failure.h"
#include "dictionary/token_index.h"
#include "message/message_digest.h"
#include "persistence/count_steps.h"
#include "persistence/forms/lmdb/token_count_table.h"
#include "platform/output/console.h"
#include "platform/process/clock.h"
#include "platform/stores/lmdb_environment.h"
#include "platform/stores/lmdb_guarded.h"
#include "platform/stores/lmdb_page_walk.h"

namespace rurizuvod {
namespace {

// The value kept under kVersionKey in the meta database. CheckVersion refuses any other value, and
// WriteVersion and WriteWhole write it.
constexpr uint32_t kFormatVersion = 1;
constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kTotalsKey = "totals";
constexpr std::string_view kTokenizerKey = "tokenizer";
constexpr std::string_view kRetiredKey = "retired";
// The one-byte values of the digests database. FindDigest and LearnUnit read anything other than a
// single kHamMark as spam; CheckRecords counts anything that is not one of these two bytes as a
// bad entry.
constexpr char kSpamMark = 'S';
constexpr char kHamMark = 'H';
// The code for an environment that holds no dictionary of this format.
constexpr int kNotADictionary = MDB_INCOMPATIBLE;
// Transactions run again after a full or resized map, or a retired
// environment, at most this often.
constexpr int kAttempts = 8;

// --- values ----------------------------------------------------------------

void PutInt32(char* at, int32_t value) {
  // Bytes are stored least significant first, whatever the host's order. For example, 258 is
  // stored as 02 01 00 00, and -1 as four 0xFF bytes.
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

int32_t GetInt32(const char* at) {
  uint32_t bits = 0;
  // The cast to unsigned char stops a byte above 0x7F from sign-extending into the higher bits
  // before it is shifted into place.
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return static_cast<int32_t>(bits);
}

// The 8-byte value of a token record (spam count, then ham count) and of the totals record (spam
// messages, then ham messages). val() points into this object, so the PairValue must outlive the
// put that uses it.
struct PairValue {
  char bytes[8];
  PairValue(int32_t first, int32_t second) {
    PutInt32(bytes, first);
    PutInt32(bytes + 4, second);
  }
  MDB_val val() { return MDB_val{sizeof bytes, bytes}; }
};

// The MDB_val only points at the view's characters; the text must stay alive until the LMDB call
// that takes it returns.
MDB_val ValOf(std::string_view text) { return MDB_val{text.size(), const_cast<char*>(text.data())}; }

// The view points into the memory map and is valid only while its transaction is open. For that
// reason ForEachToken copies keys into strings before it removes them in a later transaction.
std::string_view ViewOf(const MDB_val& val) {
  return std::string_view(static_cast<const char*>(val.mv_data), val.mv_size);
}

// A stored pair of counts; a value of another size reads as zeros.
TokenCounts CountsOf(const MDB_val& val) {
  // Only a value shorter than 8 bytes reads as zeros. A longer one gives the pair held in its
  // first eight bytes.
  if (val.mv_size < 8) return TokenCounts{0, 0, true};
  const char* at = static_cast<const char*>(val.mv_data);
  return TokenCounts{GetInt32(at), GetInt32(at + 4), true};
}

// Both helpers return a reference, so callers change the count or total in place. Every side other
// than kHam selects the spam field.
int32_t& CountOn(TokenCounts& counts, TrainingSide side) {
  return side == TrainingSide::kHam ? counts.hamCount : counts.spamCount;
}

int32_t& TotalOn(MessageTotals& totals, TrainingSide side) {
  return side == TrainingSide::kHam ? totals.hamMessages : totals.spamMessages;
}

std::string_view TextOf(const TokenItem& item) {
  return std::string_view(item.token.get(), item.token.size());
}

// --- the environment's databases ---------------------------------------------

int ReadTotals(MDB_txn* txn, const LmdbDatabases& dbs, MessageTotals* totals) {
  // A dictionary without a totals record is a fresh one: zero messages on each side, and no error.
  MDB_val key = ValOf(kTotalsKey);
  MDB_val value;
  const int rc = GuardedGet(txn, dbs.meta, &key, &value);
  if (rc == MDB_NOTFOUND) {
    *totals = MessageTotals{};
    return 0;
  }
  if (rc != 0) return rc;
  const TokenCounts pair = CountsOf(value);
  *totals = MessageTotals{pair.spamCount, pair.hamCount};
  return 0;
}

int WriteTotals(MDB_txn* txn, const LmdbDatabases& dbs, const MessageTotals& totals) {
  MDB_val key = ValOf(kTotalsKey);
  // Spam first, then ham: the same order ReadTotals unpacks through CountsOf.
  PairValue pair(totals.spamMessages, totals.hamMessages);
  MDB_val value = pair.val();
  return GuardedPut(txn, dbs.meta, &key, &value, 0);
}

int WriteVersion(MDB_txn* txn, const LmdbDatabases& dbs) {
  char bytes[4];
  PutInt32(bytes, static_cast<int32_t>(kFormatVersion));
  MDB_val key = ValOf(kVersionKey);
  MDB_val value{sizeof bytes, bytes};
  return GuardedPut(txn, dbs.meta, &key, &value, 0);
}

// 0 when the meta database says format version 1; MDB_NOTFOUND when it says
// nothing; kNotADictionary for another version.
int CheckVersion(MDB_txn* txn, const LmdbDatabases& dbs) {
  MDB_val key = ValOf(kVersionKey);
  MDB_val value;
  const int rc = GuardedGet(txn, dbs.meta, &key, &value);
  if (rc != 0) return rc;
  // The value must be exactly four bytes as well as equal to kFormatVersion. A longer or shorter
  // value is another format, not a missing one.
  if (value.mv_size != 4 ||
      static_cast<uint32_t>(GetInt32(static_cast<const char*>(value.mv_data))) != kFormatVersion)
    return kNotADictionary;
  return 0;
}

bool IsRetired(MDB_txn* txn, const LmdbDatabases& dbs) {
  MDB_val key = ValOf(kRetiredKey);
  MDB_val value;
  // Only the key's presence counts, not its value. Any failed read, not just MDB_NOTFOUND, reads
  // as not retired. CompactLmdbDictionary writes this key into the environment it replaces.
  return GuardedGet(txn, dbs.meta, &key, &value) == 0;
}

// Opens the three databases of a freshly opened environment: made (with the
// format version) when the process may write and they are not there yet.
// A read transaction looks first, so that opening a store that is there
// neither waits for a writer nor syncs anything.
int PrepareDatabasesAs(LmdbEnvironment& environment, bool writing) {
  MDB_txn* txn = nullptr;
  int rc = mdb_txn_begin(environment.env(), nullptr, writing ? 0 : MDB_RDONLY, &txn);
  if (rc != 0) return rc;
  LmdbDatabases dbs;
  MDB_dbi main = 0;
  MDB_stat mainStat;
  // The unnamed main database holds one key for each named database. An empty main database is a
  // fresh environment, so only a non-empty one without a "meta" key is refused.
  rc = GuardedDbiOpen(txn, nullptr, 0, &main);
  if (rc == 0) rc = GuardedStat(txn, main, &mainStat);
  const unsigned create = writing ? MDB_CREATE : 0;
  if (rc == 0) {
    // An environment holding other data than these databases is not ours.
    MDB_val name = ValOf("meta");
    MDB_val ignored;
    const bool fresh = mainStat.ms_entries == 0;
    if (!fresh && GuardedGet(txn, main, &name, &ignored) != 0) rc = kNotADictionary;
  }
  if (rc == 0) rc = GuardedDbiOpen(txn, "tokens", create, &dbs.tokens);
  if (rc == 0) rc = GuardedDbiOpen(txn, "meta", create, &dbs.meta);
  if (rc == 0) rc = GuardedDbiOpen(txn, "digests", create, &dbs.digests);
  // When a named database is opened without MDB_CREATE and is not there, the result is
  // MDB_NOTFOUND. It becomes kNotADictionary so that PrepareDatabases knows to try again as a
  // writer.
  if (rc == MDB_NOTFOUND) rc = kNotADictionary;
  if (rc == 0) {
    rc = CheckVersion(txn, dbs);
    // A reader that finds no version refuses the environment. A writer stamps the version, so a
    // store made here always carries one.
    if (rc == MDB_NOTFOUND) rc = writing ? WriteVersion(txn, dbs) : kNotADictionary;
  }
  if (rc != 0) {
    mdb_txn_abort(txn);
    return rc;
  }
  // Committed either way: the handles a transaction opens are kept for the
  // environment only by a commit (an abort closes them).
  rc = GuardedCommit(txn);
  // Only the writing pass syncs, so the databases and their version are on disk before any store
  // uses them.
  if (rc == 0 && writing) rc = environment.Sync();
  if (rc == 0) environment.SetDatabases(dbs);
  return rc;
}

// A store that cannot be opened may be a damaged one: said so then.
int DamageOr(LmdbEnvironment& environment, int rc) {
  // Pages are checked only when the open failed. A nonzero result from that check takes the place
  // of the original code, so the open reports damage rather than the failure it caused.
  const int pages = rc == 0 ? 0 : environment.VerifyPages();
  return pages != 0 ? pages : rc;
}

// For a store that is to be written: the databases are made when missing
// (in an environment whose pages are whole).
int PrepareDatabases(LmdbEnvironment& environment) {
  // The read-only pass runs first. Only kNotADictionary in an environment that may be written
  // leads to the writing pass, and only after the pages check clean. Every other code goes
  // straight to DamageOr.
  int rc = PrepareDatabasesAs(environment, false);
  if (rc == kNotADictionary && !environment.readOnly()) {
    if ((rc = environment.VerifyPages()) != 0) return rc;
    rc = PrepareDatabasesAs(environment, true);
  }
  return DamageOr(environment, rc);
}

// For a store that is only read: an environment without them is refused,
// never written to.
int PrepareExistingDatabases(LmdbEnvironment& environment) {
  return DamageOr(environment, PrepareDatabasesAs(environment, false));
}

std::string ReasonOf(int code) {
  // kNotADictionary reuses an LMDB code, so it is tested first to give this store's own wording
  // instead of LMDB's text.
  if (code == kNotADictionary) return "not a dictionary store of format version 1";
  return LmdbErrorText(code);
}

// --- counts kept in memory -----------------------------------------------------

// What kCreate builds whole, or kWrite gathers of a batch of additions.
struct PendingCounts {
  // In kCreate this holds the whole dictionary until Commit. In kWrite it holds only additions not
  // yet written, and FlushPending adds them onto the stored counts.
  TokenCountTable tokens;
  MessageTotals totals;
  std::optional<int32_t> tokenizer;
  // The digest record of the messages learned into it: kCreate's, written
  // with the tokens at Commit; kWrite's batch of deferred learns, written
  // with the batch.
  LearnedRecord digests;
  // The number of counted messages in kWrite's batch. Apply flushes the batch once it reaches
  // kBatchMessages, and FlushPending does nothing while it is zero.
  int messages = 0;
  void Clear() {
    tokens.Clear();
    totals = MessageTotals{};
    tokenizer.reset();
    digests.clear();
    messages = 0;
  }
};

// The keyed hash of the token index: made-up texts cannot be chosen to
// share a slot.
uint32_t HashOf(std::string_view text) { return IndexHash(text.data(), text.size()); }

// --- the store ---------------------------------------------------------------

OpenReport NeverOpened() {
  // The state LastOpen reports before the first Open.
  OpenReport report;
  report.reason = "the store was never opened";
  return report;
}

// The mode fixes where counts live. kCreate builds everything in pending_ and replaces the store's
// contents in one transaction at Commit. kWrite gathers additions into pending_ and flushes them
// before any other read or change. kRead works on the environment directly. The environment is a
// shared handle that Reopen may replace while other calls still hold the old one.
class LmdbStore final : public DictionaryStore {
 public:
  LmdbStore(const char* path, const StoreTraits& traits) : DictionaryStore(traits, path) {}

  Status Open(OpenMode mode) override;
  OpenReport LastOpen() const override {
    std::lock_guard<std::mutex> hold(handleGuard_);
    return openState_;
  }
  // The mirror kept by Open and by each write, not a read of the store. In kWrite it already
  // includes the totals of the unflushed batch.
  StoreFigures Figures() override { return figures_; }
  bool Lookup(std::span<const TokenItem> tokens, std::span<TokenCounts> counts,
              MessageTotals* totals) override;
  ApplyOutcome Apply(const MessageCounts& message) override;
  ApplyOutcome ApplyBatch(std::span<const MessageCounts> messages) override;
  MessageTotals Totals() override;
  Status ForEachToken(const TokenVisitor& visitor) override;
  Status RemoveTokens(std::span<const TokenItem> tokens) override;
  DigestAnswer FindDigest(std::string_view digest, TrainingSide* side) override;
  LearnResult LearnUnit(const MessageCounts& message, LearnAction action, std::string_view digest,
                        Status* failure) override;
  std::optional<int32_t> TrainedTokenizer() override;
  Status RecordTokenizer(int32_t tokenizer) override;
  Status Commit() override;
  void Close() override;
  bool Present() override;
  std::optional<uint64_t> SizeOnDisk() const override { return LmdbFilesSize(Folder()); }
  Status Compact(uint64_t* before, uint64_t* after) override;
  Status Check(CheckReport* report) override;

 private:
  using Body = std::function<int(MDB_txn*, const LmdbDatabases&)>;

  // Empty when the path lacks the LMDB prefix. Open and Present treat that as no store.
  std::string Folder() const { return LmdbFolderOf(path().c_str()); }
  // Callers take their own reference under the lock, so a Reopen or Close on another thread cannot
  // free the environment while a transaction runs on it.
  std::shared_ptr<LmdbEnvironment> Handle() const {
    std::lock_guard<std::mutex> hold(handleGuard_);
    return environment_;
  }
  // Opens the folder again when `retired` is still the handle in use.
  int Reopen(const std::shared_ptr<LmdbEnvironment>& retired);
  // The handle for a write; the environment is made when it is not there.
  int WritableHandle(std::shared_ptr<LmdbEnvironment>* handle);
  // Runs `body` in one transaction (committed when it gives 0), again after
  // a full or resized map or a retired environment. 0 or a code.
  int Run(bool write, const Body& body, bool durable = false);
  int RunOnce(const std::shared_ptr<LmdbEnvironment>& environment, bool write, const Body& body, bool durable,
              int* retry);
  // Writes the pending batch of additions (kWrite) in one transaction.
  int FlushPending();
  // Applies one message's counts in a transaction; the number of new tokens.
  int ApplyInTxn(MDB_txn* txn, const LmdbDatabases& dbs, const MessageCounts& message, TrainingSide side,
                 CountChange change, bool* changed, int32_t* added);
  ApplyOutcome ApplyInMemory(const MessageCounts& message);
  // kWrite's deferred first learn: the message added to the batch, its
  // digest recorded with it.
  LearnResult BatchLearned(const MessageCounts& message, std::string_view digest, Status* failure);
  // kCreate's Learn: the steps on the counts and the record held here.
  LearnResult LearnInMemory(const MessageCounts& message, LearnAction action, std::string_view digest,
                            Status* failure);
  int WriteWhole(MDB_txn* txn, const LmdbDatabases& dbs);
  // Prints "Dictionary <path>: <what>: <reason>" and gives the same as a status.
  Status Report(const char* what, int code);
  void MirrorTotals(const MessageTotals& totals) { figures_.totals = totals; }

  // Guards environment_ and openState_. The other fields are used without it.
  mutable std::mutex handleGuard_;
  std::shared_ptr<LmdbEnvironment> environment_;
  OpenReport openState_ = NeverOpened();
  StoreFigures figures_;
  OpenMode mode_ = OpenMode::kRead;
  PendingCounts pending_;
};

Status LmdbStore::Report(const char* what, int code) {
  // The same reason goes to the console, to the returned status, and to the thread's failure note.
  ConsolePrint("Dictionary %s: %s: %s\n", path().c_str(), what, ReasonOf(code).c_str());
  Status failure = Status::IOError(std::string(what) + ": " + ReasonOf(code));
  NoteThreadFailure(failure.message());
  return failure;
}

// Only an existing environment is opened, never a new one. When another thread has already
// replaced the retired handle, the fresh environment is dropped and 0 is returned, so the caller
// simply runs again on the current handle.
int LmdbStore::Reopen(const std::shared_ptr<LmdbEnvironment>& retired) {
  std::shared_ptr<LmdbEnvironment> fresh;
  const int rc = OpenLmdbEnvironment(Folder(), LmdbOpen::kExisting, PrepareExistingDatabases, &fresh);
  if (rc != 0) return rc;
  std::lock_guard<std::mutex> hold(handleGuard_);
  if (environment_ == retired) environment_ = std::move(fresh);
  return 0;
}

// A missing handle is made here. In kCreate, Open never opens one, so the first write, normally
// Commit, creates the folder. Two threads may both make one; only the first to take the lock
// installs its environment.
int LmdbStore::WritableHandle(std::shared_ptr<LmdbEnvironment>* handle) {
  *handle = Handle();
  if (!*handle) {
    std::shared_ptr<LmdbEnvironment> made;
    const int rc = OpenLmdbEnvironment(Folder(), LmdbOpen::kCreate, PrepareDatabases, &made);
    if (rc != 0) return rc;
    std::lock_guard<std::mutex> hold(handleGuard_);
    if (!environment_) environment_ = std::move(made);
    *handle = environment_;
  }
  // A read-only environment cannot take a write. Every write also checks the pages before it
  // starts.
  if ((*handle)->readOnly()) return EACCES;
  return (*handle)->VerifyPages();
}

// The shared lock on the map guard keeps Grow and AdoptSize in this process from running while the
// transaction is open. Each body may run more than once, which is why the bodies in this file
// reset their outputs first.
int LmdbStore::RunOnce(const std::shared_ptr<LmdbEnvironment>& environment, bool write, const Body& body,
                       bool durable, int* retry) {
  *retry = 0;
  std::shared_lock<std::shared_mutex> mapped(environment->mapGuard());
  MDB_txn* txn = nullptr;
  int rc = mdb_txn_begin(environment->env(), nullptr, write ? 0 : MDB_RDONLY, &txn);
  // A map grown by another process is reported when the transaction begins. Run adopts the new
  // size and tries again.
  if (rc == MDB_MAP_RESIZED) {
    *retry = rc;
    return rc;
  }
  if (rc != 0) return rc;
  const LmdbDatabases& dbs = environment->databases();
  // A retired environment is left without running the body. The 0 returned here is ignored,
  // because Run acts on the retry code and reopens the folder.
  if (IsRetired(txn, dbs)) {
    mdb_txn_abort(txn);
    *retry = kNotADictionary;
    return 0;
  }
  rc = body(txn, dbs);
  // A read transaction is always aborted, since there is nothing to commit. A write that fails in
  // its body is aborted too, so none of its changes remain.
  if (rc != 0 || !write) {
    mdb_txn_abort(txn);
  } else {
    rc = GuardedCommit(txn);
    if (rc == 0 && durable) rc = environment->Sync();
  }
  // MDB_MAP_FULL can come from the body or from the commit. In either case the transaction is
  // gone, and Run grows the map and runs the body again from the start.
  if (rc == MDB_MAP_FULL) *retry = rc;
  return rc;
}

// At most kAttempts tries (8). When every try asked for another, the last code (map full, map
// resized, or the result of a reopen) is returned as the failure.
int LmdbStore::Run(bool write, const Body& body, bool durable) {
  int rc = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::shared_ptr<LmdbEnvironment> environment;
    if (write) {
      rc = WritableHandle(&environment);
      if (rc != 0) return rc;
    } else {
      environment = Handle();
      if (!environment) return ENOENT;
    }
    int retry = 0;
    rc = RunOnce(environment, write, body, durable, &retry);
    if (retry == 0) return rc;
    if (retry == kNotADictionary) {
      if ((rc = Reopen(environment)) != 0) return rc;
      continue;
    }
    // No transaction of this process may be open while the map changes.
    std::unique_lock<std::shared_mutex> alone(environment->mapGuard());
    rc = retry == MDB_MAP_FULL ? environment->Grow() : environment->AdoptSize();
    if (rc != 0) return rc;
  }
  return rc;
}

Status LmdbStore::Open(OpenMode mode) {
  // Close drops any pending batch unwritten and releases the handle, so each Open starts from what
  // is on disk.
  Close();
  figures_ = StoreFigures{};
  mode_ = mode;
  OpenReport state;
  state.finding = OpenFinding::kEmpty;
  state.tokens = 0;
  // kCreate opens nothing and reads nothing. The store starts empty whatever the folder holds, and
  // Commit later replaces it whole.
  if (mode == OpenMode::kCreate) {
    std::lock_guard<std::mutex> hold(handleGuard_);
    openState_ = state;
    return Status::Ok();
  }
  const long started = MonotonicMillis();
  const std::string folder = Folder();
  std::shared_ptr<LmdbEnvironment> environment;
  // A path without the LMDB prefix has an empty folder and reads as missing, not as unreadable.
  int rc = folder.empty()
               ? ENOENT
               : OpenLmdbEnvironment(
                     folder, mode == OpenMode::kWrite ? LmdbOpen::kCreate : LmdbOpen::kExisting,
                     mode == OpenMode::kWrite ? PrepareDatabases : PrepareExistingDatabases, &environment);
  {
    std::lock_guard<std::mutex> hold(handleGuard_);
    // Stored even when the open failed. The handle is then null, and later reads act as if there
    // were an empty dictionary.
    environment_ = environment;
  }
  MessageTotals totals;
  uint64_t tokens = 0;
  if (rc == 0) {
    rc = Run(false, [&totals, &tokens](MDB_txn* txn, const LmdbDatabases& dbs) {
      MDB_stat stat;
      int read = GuardedStat(txn, dbs.tokens, &stat);
      if (read == 0) tokens = stat.ms_entries;
      return read != 0 ? read : ReadTotals(txn, dbs, &totals);
    });
  }
  // A missing folder is an empty dictionary that a save may create. Any other failure is kept from
  // saves, so a damaged store is not overwritten.
  const bool missing = rc == ENOENT || rc == ENOTDIR;
  state.tokens = static_cast<int64_t>(tokens);
  if (rc != 0) {
    state.finding = missing ? OpenFinding::kMissing : OpenFinding::kUnreadable;
    // LMDB's own codes are negative and errno values positive, so only a system error is reported
    // as one.
    state.systemError = rc > 0 ? rc : 0;
    state.reason = ReasonOf(rc);
    // Only a store that is there but could not be read is kept from saves.
    state.keepFromSave = !missing;
  } else {
    state.finding = tokens > 0 ? OpenFinding::kLoaded : OpenFinding::kEmpty;
  }
  {
    std::lock_guard<std::mutex> hold(handleGuard_);
    openState_ = state;
  }
  if (rc != 0) {
    if (missing) {
      ConsoleWrite("\nLoading Dictionary Failed.\n");
    } else {
      ConsolePrint("\nLoading Dictionary Failed: %s: %s\n", path().c_str(), state.reason.c_str());
    }
    return StatusOfFinding(state);
  }
  MirrorTotals(totals);
  // The entry count is 64-bit; the figure is capped at the largest int32 value instead of
  // wrapping.
  figures_.tokens = tokens > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                        ? std::numeric_limits<int32_t>::max()
                        : static_cast<int32_t>(tokens);
  ConsoleWrite("\nDictionary Load Status:\n");
  ConsolePrint("Time Taken: %ld milliseconds\n", MonotonicMillis() - started);
  ConsolePrint("Dictionary Size: %ld tokens\n\n", static_cast<long>(figures_.tokens));
  return Status::Ok();
}

bool LmdbStore::Lookup(std::span<const TokenItem> tokens, std::span<TokenCounts> counts,
                       MessageTotals* totals) {
  // Only the first n pairs are read. Counts beyond that are left as they were, and tokens with no
  // count slot are never looked up.
  const std::size_t n = std::min(tokens.size(), counts.size());
  for (std::size_t i = 0; i < n; ++i) counts[i] = TokenCounts{};
  if (mode_ == OpenMode::kCreate) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!tokens[i].token) continue;
      if (const TokenCounts* found = pending_.tokens.Find(TextOf(tokens[i]), HashOf(TextOf(tokens[i]))))
        counts[i] = *found;
    }
    *totals = pending_.totals;
    return true;
  }
  // The batch is written first, so a lookup in kWrite sees every addition made so far.
  if (mode_ == OpenMode::kWrite && FlushPending() != 0) return false;
  if (!Handle()) {
    // Nothing was there at the open: an empty dictionary, as a missing file.
    *totals = MessageTotals{};
    return true;
  }
  const int rc = Run(false, [&](MDB_txn* txn, const LmdbDatabases& dbs) {
    for (std::size_t i = 0; i < n; ++i) {
      // Reset again inside the body, because a retried transaction must not keep counts from an
      // earlier attempt.
      counts[i] = TokenCounts{};
      if (!tokens[i].token || tokens[i].token.size() == 0) continue;
      MDB_val key = ValOf(TextOf(tokens[i]));
      MDB_val value;
      const int got = GuardedGet(txn, dbs.tokens, &key, &value);
      if (got == 0) {
        counts[i] = CountsOf(value);
      } else if (got != MDB_NOTFOUND) {
        return got;
      }
    }
    return ReadTotals(txn, dbs, totals);
  });
  if (rc != 0) {
    Report("lookup failed", rc);
    return false;
  }
  return true;
}

int LmdbStore::ApplyInTxn(MDB_txn* txn, const LmdbDatabases& dbs, const MessageCounts& message,
                          TrainingSide side, CountChange change, bool* changed, int32_t* added) {
  // The totals are written only when MoveTotal reports a change. A message that does not count
  // itself leaves them alone.
  if (message.countsMessage) {
    MessageTotals totals;
    int rc = ReadTotals(txn, dbs, &totals);
    if (rc != 0) return rc;
    if (MoveTotal(TotalOn(totals, side), change)) {
      *changed = true;
      if ((rc = WriteTotals(txn, dbs, totals)) != 0) return rc;
    }
  }
  for (const TokenItem& item : message.tokens) {
    if (!item.token || item.token.size() == 0) continue;
    MDB_val key = ValOf(TextOf(item));
    MDB_val value;
    int rc = GuardedGet(txn, dbs.tokens, &key, &value);
    if (rc != 0 && rc != MDB_NOTFOUND) return rc;
    const bool held = rc == 0;
    // Subtracting from a token that is not stored changes nothing and creates no record.
    if (!held && change == CountChange::kSubtract) continue;
    TokenCounts counts = held ? CountsOf(value) : TokenCounts{0, 0, true};
    int32_t& count = CountOn(counts, side);
    const int32_t before = count;
    const int32_t occurrences = OccurrencesOn(message.countedOn, item);
    count = change == CountChange::kAdd ? AddCount(count, occurrences) : SubtractCount(count, occurrences);
    // A stored token whose count did not move is not rewritten. A new token always gets a record.
    if (held && count == before) continue;
    *changed = *changed || count != before || !held;
    // For example, a token held as (spam 3, ham 0), less 3 spam occurrences, becomes (0, 0) and is
    // deleted rather than stored as a pair of zeros. The `added` count is not lowered for it.
    if (change == CountChange::kSubtract && counts.spamCount == 0 && counts.hamCount == 0) {
      // Taken back to nothing: gone, as if it had never been learned.
      if ((rc = GuardedDel(txn, dbs.tokens, &key)) != 0) return rc;
      continue;
    }
    PairValue pair(counts.spamCount, counts.hamCount);
    MDB_val stored = pair.val();
    if ((rc = GuardedPut(txn, dbs.tokens, &key, &stored, 0)) != 0) return rc;
    if (!held) ++*added;
  }
  return 0;
}

// Serves kCreate's whole build and kWrite's batch of additions. A token is only found or added
// here; whether it is already on disk is known only when FlushPending writes it.
ApplyOutcome LmdbStore::ApplyInMemory(const MessageCounts& message) {
  ApplyOutcome outcome;
  try {
    if (message.countsMessage)
      outcome.changed = MoveTotal(TotalOn(pending_.totals, message.side), message.change);
    for (const TokenItem& item : message.tokens) {
      // Tokens with no text are counted as refused and never enter the table.
      if (!item.token || item.token.size() == 0) {
        ++outcome.refused;
        continue;
      }
      const std::string_view text = TextOf(item);
      const uint32_t hash = HashOf(text);
      TokenCounts* found = pending_.tokens.Find(text, hash);
      if (found == nullptr) {
        if (message.change == CountChange::kSubtract) continue;
        bool added = false;
        found = &pending_.tokens.FindOrAdd(text, hash, &added);
        // New tokens are counted only in kCreate. In kWrite a token new to the batch may already
        // be stored, so FlushPending counts the records it really adds.
        if (mode_ == OpenMode::kCreate) figures_.tokens = AddCount(figures_.tokens, 1);
      }
      int32_t& count = CountOn(*found, message.side);
      const int32_t occurrences = OccurrencesOn(message.countedOn, item);
      count = message.change == CountChange::kAdd ? AddCount(count, occurrences)
                                                  : SubtractCount(count, occurrences);
      outcome.changed = true;
      if (message.change == CountChange::kSubtract && found->spamCount == 0 && found->hamCount == 0)
        pending_.tokens.Remove(*found);
    }
  } catch (const std::bad_alloc&) {
    // What was gathered cannot be trusted whole: no Commit may write it.
    ConsolePrint("Dictionary %s: out of memory while training\n", path().c_str());
    // pending_ may be partly changed at this point. The failed status is what callers must act on.
    outcome.status = StoreStatus::kFailed;
    outcome.failure = Status::OutOfMemory("out of memory while training");
    return outcome;
  }
  outcome.done = message.tokens.size();
  // kWrite's Apply computes the shown totals itself from the batch's delta.
  if (mode_ == OpenMode::kCreate) MirrorTotals(pending_.totals);
  return outcome;
}

LearnResult LmdbStore::LearnInMemory(const MessageCounts& message, LearnAction action,
                                     std::string_view digest, Status* failure) {
  // When LearnIntoRecord fails without a failed step from ApplyInMemory, the failure is reported
  // here as out of memory. A step that failed has already printed its own message.
  bool applyFailed = false;  // a failed step has said so already
  const LearnResult result = LearnIntoRecord(
      message, action, digest, pending_.digests,
      [this, &applyFailed](const MessageCounts& whole) {
        ApplyOutcome outcome = ApplyInMemory(whole);
        applyFailed = outcome.status == StoreStatus::kFailed;
        return outcome;
      },
      failure);
  if (result == LearnResult::kFailed && !applyFailed)
    ConsolePrint("Dictionary %s: out of memory while training\n", path().c_str());
  return result;
}

LearnResult LmdbStore::BatchLearned(const MessageCounts& message, std::string_view digest, Status* failure) {
  // The copy is made to count itself and to add, so the message joins the batch's totals and its
  // size.
  MessageCounts whole = message;
  whole.countsMessage = true;
  whole.change = CountChange::kAdd;
  try {
    // Recorded first: the batch may be written by the Apply that adds it.
    pending_.digests[std::string(digest)] = message.side;
  } catch (const std::bad_alloc&) {
    ConsolePrint("Dictionary %s: out of memory while training\n", path().c_str());
    return LearnFailed(failure, Status::OutOfMemory("out of memory while training"));
  }
  const ApplyOutcome outcome = Apply(whole);
  if (outcome.status != StoreStatus::kDone) {
    // When the failure came from a flush, pending_ has already been cleared and the erase finds
    // nothing.
    pending_.digests.erase(std::string(digest));
    return LearnFailed(
        failure, outcome.failure.ok() ? Status::IOError("the batch could not be written") : outcome.failure);
  }
  return LearnResult::kChanged;
}

int LmdbStore::FlushPending() {
  // Nothing is written outside kWrite, or while the batch holds no counted message.
  if (mode_ != OpenMode::kWrite || pending_.messages == 0) return 0;
  // Written in key order: neighbouring tokens share pages.
  const auto sorted = pending_.tokens.Sorted();
  int32_t added = 0;
  MessageTotals totals;
  // The batch's totals are deltas added onto the stored totals inside the same transaction as the
  // tokens and the digests. All of it is written together or none of it.
  const int rc = Run(true, [&](MDB_txn* txn, const LmdbDatabases& dbs) {
    added = 0;
    int step = ReadTotals(txn, dbs, &totals);
    if (step != 0) return step;
    totals.spamMessages = AddCount(totals.spamMessages, pending_.totals.spamMessages);
    totals.hamMessages = AddCount(totals.hamMessages, pending_.totals.hamMessages);
    if ((step = WriteTotals(txn, dbs, totals)) != 0) return step;
    for (const auto& [token, more] : sorted) {
      MDB_val key = ValOf(token);
      MDB_val value;
      step = GuardedGet(txn, dbs.tokens, &key, &value);
      if (step != 0 && step != MDB_NOTFOUND) return step;
      TokenCounts counts = step == 0 ? CountsOf(value) : TokenCounts{0, 0, true};
      if (step != 0) ++added;
      counts.spamCount = AddCount(counts.spamCount, more.spamCount);
      counts.hamCount = AddCount(counts.hamCount, more.hamCount);
      PairValue pair(counts.spamCount, counts.hamCount);
      MDB_val stored = pair.val();
      if ((step = GuardedPut(txn, dbs.tokens, &key, &stored, 0)) != 0) return step;
    }
    for (const auto& [digest, side] : pending_.digests) {
      MDB_val key = ValOf(digest);
      char mark = side == TrainingSide::kHam ? kHamMark : kSpamMark;
      MDB_val value{1, &mark};
      if ((step = GuardedPut(txn, dbs.digests, &key, &value, 0)) != 0) return step;
    }
    return 0;
  });
  // The batch is cleared whether or not the write succeeded, so a failed batch is dropped, not
  // retried by the next call.
  pending_.Clear();
  if (rc != 0) {
    Report("a batch of messages could not be written", rc);
    return rc;
  }
  MirrorTotals(totals);
  // `added` counts only tokens that had no record before, so the token figure grows by the records
  // this flush really created.
  figures_.tokens = AddCount(figures_.tokens, added);
  return 0;
}

ApplyOutcome LmdbStore::Apply(const MessageCounts& message) {
  if (mode_ == OpenMode::kCreate) return ApplyInMemory(message);
  // Only an addition in kWrite joins the batch. A subtraction, or any change in kRead, first
  // writes the batch and then runs in its own transaction.
  if (mode_ == OpenMode::kWrite && message.change == CountChange::kAdd) {
    // Gathered into the batch (its totals counted as a delta), written as one
    // transaction once the batch is full.
    const MessageTotals before = pending_.totals;
    ApplyOutcome outcome = ApplyInMemory(message);
    if (outcome.status != StoreStatus::kDone) return outcome;
    // For example, if figures_ shows 10 spam and the batch's spam total goes from 2 to 3, the
    // shown total becomes 11, even though the store still holds the old 10 until the flush.
    MessageTotals shown{
        AddCount(figures_.totals.spamMessages, pending_.totals.spamMessages - before.spamMessages),
        AddCount(figures_.totals.hamMessages, pending_.totals.hamMessages - before.hamMessages)};
    MirrorTotals(shown);
    if (message.countsMessage) ++pending_.messages;
    // A failed flush marks this outcome failed even though the message was gathered, because it
    // was dropped with the rest of the batch.
    if (pending_.messages >= kBatchMessages && FlushPending() != 0) outcome.status = StoreStatus::kFailed;
    return outcome;
  }
  ApplyOutcome outcome;
  if (FlushPending() != 0) {
    outcome.status = StoreStatus::kFailed;
    return outcome;
  }
  const std::span<const MessageCounts> one(&message, 1);
  return ApplyBatch(one);
}

ApplyOutcome LmdbStore::ApplyBatch(std::span<const MessageCounts> messages) {
  ApplyOutcome outcome;
  // kCreate uses the base class's handling. Every other mode writes all the messages in one
  // transaction, and a failure in any of them rolls back all of them.
  if (mode_ == OpenMode::kCreate) return DictionaryStore::ApplyBatch(messages);
  if (FlushPending() != 0) {
    outcome.status = StoreStatus::kFailed;
    return outcome;
  }
  int32_t added = 0;
  MessageTotals totals;
  const int rc = Run(true, [&](MDB_txn* txn, const LmdbDatabases& dbs) {
    outcome.changed = false;
    added = 0;
    for (const MessageCounts& message : messages) {
      const int step = ApplyInTxn(txn, dbs, message, message.side, message.change, &outcome.changed, &added);
      if (step != 0) return step;
    }
    // The totals are read back in the same transaction, so the mirror shows what was committed.
    return ReadTotals(txn, dbs, &totals);
  });
  if (rc != 0) {
    outcome.failure = Report("a message could not be written", rc);
    outcome.status = StoreStatus::kFailed;
    outcome.changed = false;
    return outcome;
  }
  for (const MessageCounts& message : messages) {
    for (const TokenItem& item : message.tokens)
      outcome.refused += item.token && item.token.size() > 0 ? 0 : 1;
  }
  // `done` is the token count of the last message only. `refused` is added up over every message
  // after the commit.
  outcome.done = messages.empty() ? 0 : messages.back().tokens.size();
  MirrorTotals(totals);
  figures_.tokens = AddCount(figures_.tokens, added);
  return outcome;
}

MessageTotals LmdbStore::Totals() {
  if (mode_ == OpenMode::kCreate) return pending_.totals;
  MessageTotals totals;
  // When the flush or the read fails, the totals given are zeros.
  if (mode_ == OpenMode::kWrite && FlushPending() != 0) return totals;
  if (!Handle()) return totals;
  const int rc =
      Run(false, [&totals](MDB_txn* txn, const LmdbDatabases& dbs) { return ReadTotals(txn, dbs, &totals); });
  if (rc != 0) Report("the totals could not be read", rc);
  return totals;
}

Status LmdbStore::ForEachToken(const TokenVisitor& visitor) {
  if (mode_ == OpenMode::kCreate) {
    // In kCreate the visitor's kRemove answer becomes the table's removal request, so removal
    // happens during the walk.
    pending_.tokens.ForEach([&visitor](std::string_view token, const TokenCounts& counts) {
      return visitor(token, counts) == TokenVisit::kRemove;
    });
    return Status::Ok();
  }
  if (const int rc = FlushPending(); rc != 0) return Status::IOError(ReasonOf(rc));
  const std::shared_ptr<LmdbEnvironment> environment = Handle();
  if (!environment) return Status::Ok();
  // Every page is read: each is checked first (plain reads, no faults).
  if (const int rc = environment->VerifyPages(); rc != 0)
    return Report("the tokens could not be read whole", rc);
  // kWrite visits and removes in one transaction (a purge is one unit);
  // kRead only reads, and removes what was asked afterwards.
  const bool write = mode_ == OpenMode::kWrite;
  std::vector<std::string> removals;
  const int rc = Run(write, [&](MDB_txn* txn, const LmdbDatabases& dbs) {
    // Cleared at the start of each attempt, so a retried walk does not remove keys twice.
    removals.clear();
    MDB_cursor* cursor = nullptr;
    int step = mdb_cursor_open(txn, dbs.tokens, &cursor);
    if (step != 0) return step;
    MDB_val key;
    MDB_val value;
    for (step = GuardedCursorGet(cursor, &key, &value, MDB_FIRST); step == 0;
         step = GuardedCursorGet(cursor, &key, &value, MDB_NEXT)) {
      if (visitor(ViewOf(key), CountsOf(value)) != TokenVisit::kRemove) continue;
      if (!write) {
        // The key is copied as a string: its view dies with this read transaction, and the removal
        // runs in a later one.
        removals.emplace_back(ViewOf(key));
      } else if ((step = GuardedCursorDel(cursor, 0)) != 0) {
        break;
      }
    }
    mdb_cursor_close(cursor);
    // MDB_NOTFOUND is the normal end of the walk. Any other code, including a failed delete, fails
    // the whole transaction.
    return step == MDB_NOTFOUND ? 0 : step;
  });
  if (rc != 0) return Report("the tokens could not be read whole", rc);
  if (removals.empty()) return Status::Ok();
  // Keys that are already gone count as removed, so a token deleted between the two transactions
  // is not an error.
  const int removed = Run(true, [&removals](MDB_txn* txn, const LmdbDatabases& dbs) {
    for (const std::string& token : removals) {
      MDB_val key = ValOf(token);
      const int step = GuardedDel(txn, dbs.tokens, &key);
      if (step != 0 && step != MDB_NOTFOUND) return step;
    }
    return 0;
  });
  if (removed != 0) return Report("tokens could not be removed", removed);
  return Status::Ok();
}

Status LmdbStore::RemoveTokens(std::span<const TokenItem> tokens) {
  if (mode_ == OpenMode::kCreate) {
    for (const TokenItem& item : tokens) {
      if (!item.token) continue;
      // In kCreate a token that is not held is skipped. In the store, a token that is not held
      // makes the delete give MDB_NOTFOUND, which is accepted.
      if (TokenCounts* found = pending_.tokens.Find(TextOf(item), HashOf(TextOf(item))))
        pending_.tokens.Remove(*found);
    }
    return Status::Ok();
  }
  if (const int rc = FlushPending(); rc != 0) return Status::IOError(ReasonOf(rc));
  const int rc = Run(true, [&tokens](MDB_txn* txn, const LmdbDatabases& dbs) {
    for (const TokenItem& item : tokens) {
      if (!item.token || item.token.size() == 0) continue;
      MDB_val key = ValOf(TextOf(item));
      const int step = GuardedDel(txn, dbs.tokens, &key);
      if (step != 0 && step != MDB_NOTFOUND) return step;
    }
    return 0;
  });
  if (rc != 0) return Report("tokens could not be removed", rc);
  return Status::Ok();
}

DigestAnswer LmdbStore::FindDigest(std::string_view digest, TrainingSide* side) {
  // An empty digest is never looked up and always reads as not learned.
  if (digest.empty()) return DigestAnswer::kNotLearned;
  // The batch is asked first, so a deferred learn is found before its flush writes it. `side` is
  // set only on kLearned.
  if (const auto found = pending_.digests.find(std::string(digest)); found != pending_.digests.end()) {
    *side = found->second;
    return DigestAnswer::kLearned;
  }
  if (mode_ == OpenMode::kCreate) return DigestAnswer::kNotLearned;
  if (!Handle()) return DigestAnswer::kNotLearned;
  DigestAnswer answer = DigestAnswer::kNotLearned;
  const int rc = Run(false, [&](MDB_txn* txn, const LmdbDatabases& dbs) {
    MDB_val key = ValOf(digest);
    MDB_val value;
    const int got = GuardedGet(txn, dbs.digests, &key, &value);
    if (got == MDB_NOTFOUND) {
      answer = DigestAnswer::kNotLearned;
      return 0;
    }
    if (got != 0) return got;
    answer = DigestAnswer::kLearned;
    *side = value.mv_size == 1 && *static_cast<const char*>(value.mv_data) == kHamMark ? TrainingSide::kHam
                                                                                       : TrainingSide::kSpam;
    return 0;
  });
  if (rc != 0) {
    Report("the digest record could not be read", rc);
    return DigestAnswer::kFailed;
  }
  return answer;
}

LearnResult LmdbStore::LearnUnit(const MessageCounts& message, LearnAction action, std::string_view digest,
                                 Status* failure) {
  if (digest.empty()) return LearnFailed(failure, Status::InvalidArgument("the message has no digest"));
  if (mode_ == OpenMode::kCreate) return LearnInMemory(message, action, digest, failure);
  if (mode_ == OpenMode::kWrite && message.deferred && action == LearnAction::kLearn) {
    // A first learn is an addition and joins the batch with its digest; a
    // move (or a record that cannot be read) runs on its own below.
    TrainingSide held = TrainingSide::kSpam;
    const DigestAnswer answer = FindDigest(digest, &held);
    const std::optional<TrainingSide> recorded =
        answer == DigestAnswer::kLearned ? std::optional<TrainingSide>(held) : std::nullopt;
    // A record that cannot be read, or a plan that takes counts back from a side, leaves the batch
    // path. The change then runs below in its own transaction, after the flush.
    if (answer != DigestAnswer::kFailed && !PlanLearning(action, message.side, recorded).takeBackFrom) {
      // A digest already recorded, where the plan needs nothing taken back, is left as it is;
      // nothing is written.
      if (recorded) return LearnResult::kUnchanged;
      return BatchLearned(message, digest, failure);
    }
  }
  if (const int rc = FlushPending(); rc != 0) return LearnFailed(failure, Status::IOError(ReasonOf(rc)));
  bool changed = false;
  int32_t added = 0;
  MessageTotals totals;
  // The record is read, and the counts and record changed, in one transaction, so counts and
  // record stay in step. The trailing true makes it durable: a sync follows the commit.
  const int rc = Run(
      true,
      [&](MDB_txn* txn, const LmdbDatabases& dbs) {
        changed = false;
        added = 0;
        MDB_val key = ValOf(digest);
        MDB_val value;
        int step = GuardedGet(txn, dbs.digests, &key, &value);
        if (step != 0 && step != MDB_NOTFOUND) return step;
        std::optional<TrainingSide> recorded;
        if (step == 0) {
          recorded = value.mv_size == 1 && *static_cast<const char*>(value.mv_data) == kHamMark
                         ? TrainingSide::kHam
                         : TrainingSide::kSpam;
        }
        const LearningSteps steps = PlanLearning(action, message.side, recorded);
        MessageCounts whole = message;
        whole.countsMessage = true;
        bool moved = false;
        // Counts are taken back from the side the plan names before they are added to the new
        // side. Both steps count the message itself, because `whole` forces countsMessage.
        if (steps.takeBackFrom && (step = ApplyInTxn(txn, dbs, whole, *steps.takeBackFrom,
                                                     CountChange::kSubtract, &moved, &added)) != 0)
          return step;
        if (steps.addTo &&
            (step = ApplyInTxn(txn, dbs, whole, *steps.addTo, CountChange::kAdd, &moved, &added)) != 0)
          return step;
        if (steps.record) {
          char mark = *steps.record == TrainingSide::kHam ? kHamMark : kSpamMark;
          MDB_val side{1, &mark};
          // The record is rewritten only when its side changes. It is deleted only when it exists
          // and the plan records nothing.
          if (recorded != steps.record && (step = GuardedPut(txn, dbs.digests, &key, &side, 0)) != 0)
            return step;
        } else if (recorded && (step = GuardedDel(txn, dbs.digests, &key)) != 0) {
          return step;
        }
        changed = steps.changed();
        return ReadTotals(txn, dbs, &totals);
      },
      true);
  if (rc != 0) return LearnFailed(failure, Report("the message could not be learned", rc));
  MirrorTotals(totals);
  figures_.tokens = AddCount(figures_.tokens, added);
  return changed ? LearnResult::kChanged : LearnResult::kUnchanged;
}

std::optional<int32_t> LmdbStore::TrainedTokenizer() {
  if (mode_ == OpenMode::kCreate) return pending_.tokenizer;
  if (!Handle()) return std::nullopt;
  std::optional<int32_t> tokenizer;
  const int rc = Run(false, [&tokenizer](MDB_txn* txn, const LmdbDatabases& dbs) {
    MDB_val key = ValOf(kTokenizerKey);
    MDB_val value;
    const int got = GuardedGet(txn, dbs.meta, &key, &value);
    // A stored value that is not four bytes reads as no tokenizer, as a missing key does. Only
    // other read errors are reported.
    if (got == 0 && value.mv_size == 4) tokenizer = GetInt32(static_cast<const char*>(value.mv_data));
    return got == MDB_NOTFOUND ? 0 : got;
  });
  if (rc != 0) Report("the tokenizer record could not be read", rc);
  return tokenizer;
}

Status LmdbStore::RecordTokenizer(int32_t tokenizer) {
  if (mode_ == OpenMode::kCreate) {
    // In kCreate the tokenizer is kept in memory and written by WriteWhole at Commit.
    pending_.tokenizer = tokenizer;
    return Status::Ok();
  }
  const int rc = Run(true, [tokenizer](MDB_txn* txn, const LmdbDatabases& dbs) {
    char bytes[4];
    PutInt32(bytes, tokenizer);
    MDB_val key = ValOf(kTokenizerKey);
    MDB_val value{sizeof bytes, bytes};
    return GuardedPut(txn, dbs.meta, &key, &value, 0);
  });
  if (rc != 0) return Report("the tokenizer could not be recorded", rc);
  return Status::Ok();
}

int LmdbStore::WriteWhole(MDB_txn* txn, const LmdbDatabases& dbs) {
  // A drop with 0 empties a database but keeps its handle open. The meta database is emptied too,
  // so the version, totals and tokenizer are written again after it.
  int rc = GuardedDrop(txn, dbs.tokens, 0);
  if (rc == 0) rc = GuardedDrop(txn, dbs.digests, 0);
  if (rc == 0) rc = GuardedDrop(txn, dbs.meta, 0);
  if (rc == 0) rc = WriteVersion(txn, dbs);
  if (rc == 0) rc = WriteTotals(txn, dbs, pending_.totals);
  if (rc == 0 && pending_.tokenizer) {
    char bytes[4];
    PutInt32(bytes, *pending_.tokenizer);
    MDB_val key = ValOf(kTokenizerKey);
    MDB_val value{sizeof bytes, bytes};
    rc = GuardedPut(txn, dbs.meta, &key, &value, 0);
  }
  if (rc != 0) return rc;
  // In key order, appended: pages fill up instead of splitting in half.
  const auto sorted = pending_.tokens.Sorted();
  MDB_cursor* cursor = nullptr;
  if ((rc = mdb_cursor_open(txn, dbs.tokens, &cursor)) != 0) return rc;
  for (const auto& [token, counts] : sorted) {
    MDB_val key = ValOf(token);
    PairValue pair(counts.spamCount, counts.hamCount);
    MDB_val value = pair.val();
    if ((rc = GuardedCursorPut(cursor, &key, &value, MDB_APPEND)) != 0) break;
  }
  mdb_cursor_close(cursor);
  for (const auto& [digest, side] : pending_.digests) {
    if (rc != 0) break;
    MDB_val key = ValOf(digest);
    char mark = side == TrainingSide::kHam ? kHamMark : kSpamMark;
    MDB_val value{1, &mark};
    rc = GuardedPut(txn, dbs.digests, &key, &value, 0);
  }
  return rc;
}

Status LmdbStore::Commit() {
  if (mode_ == OpenMode::kCreate) {
    // Every change lands in one durable transaction. When it fails, it is aborted and the store
    // keeps its previous contents, as the message says.
    const int rc = Run(
        true, [this](MDB_txn* txn, const LmdbDatabases& dbs) { return WriteWhole(txn, dbs); }, true);
    if (rc != 0) {
      ConsolePrint("Dictionary %s left unchanged: %s\n", path().c_str(), ReasonOf(rc).c_str());
      return Status::IOError(ReasonOf(rc));
    }
    return Status::Ok();
  }
  // Outside kCreate, writes are already committed. Only the batch is written, and then the
  // environment is synced.
  if (const int rc = FlushPending(); rc != 0) return Status::IOError(ReasonOf(rc));
  const std::shared_ptr<LmdbEnvironment> environment = Handle();
  if (!environment) return Status::Ok();
  const int rc = environment->Sync();
  if (rc != 0) return Report("the dictionary could not be synced", rc);
  return Status::Ok();
}

Status LmdbStore::Compact(uint64_t* before, uint64_t* after) {
  std::string reason;
  if (CompactLmdbDictionary(path().c_str(), before, after, &reason) != 0) return Status::IOError(reason);
  return Status::Ok();
}

Status LmdbStore::Check(CheckReport* report) {
  LmdbCheck check;
  std::string reason;
  if (CheckLmdbDictionary(path().c_str(), &check, &reason) != 0) return Status::IOError(reason);
  // Damage found is appended to what the report already holds.
  report->damage.insert(report->damage.end(), check.damage.begin(), check.damage.end());
  return Status::Ok();
}

void LmdbStore::Close() {
  // The batch is dropped, not written. A kWrite caller must call Commit first to keep it.
  pending_.Clear();
  std::lock_guard<std::mutex> hold(handleGuard_);
  environment_.reset();
}

bool LmdbStore::Present() {
  const std::string folder = Folder();
  // Present only when the path names a folder and its LMDB files have a nonzero size.
  return !folder.empty() && LmdbFilesSize(folder) > 0;
}

}  // namespace

std::unique_ptr<DictionaryStore> MakeLmdbStore(const char* path, TokenDictionary&,
                                               const StoreTraits& traits) {
  // The token dictionary is not used, since this form keeps its counts in LMDB.
  return std::make_unique<LmdbStore>(path, traits);
}

std::string LmdbFolderOf(const char* path) {
  // The prefix is matched without regard to case, and the rest is kept as written: "LMDB:dict"
  // gives "dict". A null path, or one without the prefix, gives the empty string.
  if (path == nullptr || !StartsWithNoCase(path, kLmdbPrefix)) return std::string();
  return std::string(path + std::strlen(kLmdbPrefix));
}

int CompactLmdbDictionary(const char* path, uint64_t* before, uint64_t* after, std::string* reason) {
  // A folder named through a link is compacted where it lies: the swap
  // would otherwise put the copy in the link's place and leave the folder
  // the link named retired for whoever names it.
  const std::string folder = ResolvedPath(LmdbFolderOf(path));
  *before = *after = 0;
  std::shared_ptr<LmdbEnvironment> environment;
  int rc = folder.empty()
               ? ENOENT
               : OpenLmdbEnvironment(folder, LmdbOpen::kExisting, PrepareExistingDatabases, &environment);
  // The store is only opened as it is, never created, and a read-only environment cannot be
  // compacted.
  if (rc == 0 && environment->readOnly()) rc = EACCES;
  if (rc != 0) {
    *reason = ReasonOf(rc);
    return rc;
  }
  if ((rc = environment->VerifyPages()) != 0) {
    *reason = ReasonOf(rc) + ": " + environment->damage();
    return rc;
  }
  *before = LmdbFilesSize(folder);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    MDB_envinfo info;
    std::string copy;
    if ((rc = mdb_env_info(environment->env(), &info)) != 0 ||
        (rc = MakeSiblingFolder(folder, "compact", &copy)) != 0) {
      break;
    }
    // The compacted copy goes to a sibling folder, created fresh on each attempt, and is checked
    // against the original before the swap.
    rc = CopyLmdbCompacted(*environment, copy);
    if (rc == 0) rc = MatchCopyToOriginal(folder, copy);
    // The copy is swapped in only when no commit came after it: the writer
    // lock is held from that check to the retirement mark.
    MDB_txn* txn = nullptr;
    std::shared_lock<std::shared_mutex> mapped(environment->mapGuard());
    if (rc == 0) rc = mdb_txn_begin(environment->env(), nullptr, 0, &txn);
    if (rc != 0) {
      RemoveLmdbFolder(copy);
      break;
    }
    // For example, if the info taken before the copy said transaction 41 was the last, this write
    // transaction must be 42. Any other number means a commit came in between, so the copy is
    // thrown away and the loop starts again, up to kAttempts times.
    if (mdb_txn_id(txn) != info.me_last_txnid + 1) {
      mdb_txn_abort(txn);
      RemoveLmdbFolder(copy);
      continue;
    }
    // After the exchange, the folder holds the compacted files and `copy` names the old ones.
    if ((rc = ExchangePaths(copy, folder)) != 0) {
      mdb_txn_abort(txn);
      RemoveLmdbFolder(copy);
      break;
    }
    MDB_val key = ValOf(kRetiredKey);
    char mark = 1;
    MDB_val value{1, &mark};
    // The retired mark goes into the old environment in the same write transaction. Other handles
    // see it on their next transaction and reopen the folder, which now holds the copy.
    rc = GuardedPut(txn, environment->databases().meta, &key, &value, 0);
    rc = rc == 0 ? GuardedCommit(txn) : (mdb_txn_abort(txn), rc);
    if (rc == 0) rc = environment->Sync();
    *after = LmdbFilesSize(folder);
    // The old files stay open in every process that still maps them.
    RemoveLmdbFolder(copy);
    break;
  }
  if (rc != 0) *reason = ReasonOf(rc);
  return rc;
}

namespace {

// The digest record and the values a walk over the pages cannot judge.
int CheckRecords(MDB_txn* txn, const LmdbDatabases& dbs, LmdbCheck* check) {
  // At most 20 findings are kept, so a badly damaged store gives a bounded report.
  auto note = [check](std::string text) {
    if (check->damage.size() < 20) check->damage.push_back(std::move(text));
  };
  MessageTotals totals;
  int rc = ReadTotals(txn, dbs, &totals);
  if (rc != 0) return rc;
  MDB_val key;
  MDB_val value;
  // The totals record itself must be exactly 8 bytes. ReadTotals accepts a longer one silently and
  // reads a shorter one as zeros.
  if (GuardedGet(txn, dbs.meta, &(key = ValOf(kTotalsKey)), &value) == 0 && value.mv_size != 8)
    note("the totals record is " + std::to_string(value.mv_size) + " bytes long, not 8");
  if (totals.spamMessages < 0 || totals.hamMessages < 0) note("a message total is negative");
  MDB_cursor* cursor = nullptr;
  if ((rc = mdb_cursor_open(txn, dbs.digests, &cursor)) != 0) return rc;
  uint64_t badDigests = 0;
  for (rc = GuardedCursorGet(cursor, &key, &value, MDB_FIRST); rc == 0;
       rc = GuardedCursorGet(cursor, &key, &value, MDB_NEXT)) {
    const char mark = value.mv_size == 1 ? *static_cast<const char*>(value.mv_data) : '\0';
    // An entry counts only when its key is one digest long and its value is one of the two marks.
    // Each bad entry is counted, and a single finding reports the number.
    if (key.mv_size != kMessageDigestSize || (mark != kSpamMark && mark != kHamMark)) {
      ++badDigests;
      continue;
    }
    ++(mark == kSpamMark ? check->spamDigests : check->hamDigests);
  }
  mdb_cursor_close(cursor);
  if (rc != MDB_NOTFOUND) return rc;
  if (badDigests > 0)
    note(std::to_string(badDigests) + " entries of the digest record are no digest and side");
  // A side's total is compared as no less than 0, so a negative total, already noted, does not
  // also flag every digest of that side.
  if (check->spamDigests > static_cast<uint64_t>(std::max(totals.spamMessages, 0)))
    note("the digest record holds " + std::to_string(check->spamDigests) + " spam messages, the total only " +
         std::to_string(totals.spamMessages));
  if (check->hamDigests > static_cast<uint64_t>(std::max(totals.hamMessages, 0)))
    note("the digest record holds " + std::to_string(check->hamDigests) + " ham messages, the total only " +
         std::to_string(totals.hamMessages));
  if ((rc = mdb_cursor_open(txn, dbs.tokens, &cursor)) != 0) return rc;
  uint64_t badValues = 0;
  for (rc = GuardedCursorGet(cursor, &key, &value, MDB_FIRST); rc == 0;
       rc = GuardedCursorGet(cursor, &key, &value, MDB_NEXT)) {
    // Every token value must be a pair of 4-byte counts under a non-empty key.
    if (value.mv_size != 8 || key.mv_size == 0) ++badValues;
  }
  mdb_cursor_close(cursor);
  if (rc != MDB_NOTFOUND) return rc;
  if (badValues > 0) note(std::to_string(badValues) + " tokens hold no pair of counts");
  return 0;
}

}  // namespace

int CheckLmdbDictionary(const char* path, LmdbCheck* check, std::string* reason) {
  *check = LmdbCheck{};
  const std::string folder = LmdbFolderOf(path);
  std::shared_ptr<LmdbEnvironment> environment;
  int rc = folder.empty()
               ? ENOENT
               : OpenLmdbEnvironment(folder, LmdbOpen::kExisting, PrepareExistingDatabases, &environment);
  // A store refused as damaged or empty at the open is a finding, not a failure. The page walk
  // names the place when it finds damage; otherwise the refusal's reason is recorded.
  if (rc == kLmdbDamaged || rc == kLmdbEmpty) {
    // Refused at the open: the walk tells where, when it can.
    LmdbPageWalk walk;
    if (WalkLmdbDataFile(folder + "/data.mdb", 0, &walk) == 0 && walk.damaged) {
      check->damage.push_back(walk.damage);
    } else {
      check->damage.push_back(ReasonOf(rc));
    }
    return 0;
  }
  if (rc != 0) {
    *reason = ReasonOf(rc);
    return rc;
  }
  // Damage found by the page check ends the check as a finding, before any record is read.
  if ((rc = environment->VerifyPages()) == kLmdbDamaged) {
    check->damage.push_back(environment->damage());
    return 0;
  }
  if (rc != 0) {
    *reason = ReasonOf(rc);
    return rc;
  }
  std::shared_lock<std::shared_mutex> mapped(environment->mapGuard());
  MDB_txn* txn = nullptr;
  if ((rc = mdb_txn_begin(environment->env(), nullptr, MDB_RDONLY, &txn)) == 0) {
    rc = CheckRecords(txn, environment->databases(), check);
    mdb_txn_abort(txn);
  }
  // Damage met while reading the records is a finding too. Only other codes fail the check.
  if (rc == kLmdbDamaged) {
    check->damage.push_back(ReasonOf(rc));
    rc = 0;
  }
  if (rc != 0) *reason = ReasonOf(rc);
  return rc;
}

}  // namespace rurizuvod
