// The store interface: the whole of what the engine asks of a dictionary
// form. Loading, saving and releasing (dictionary_store.h), scoring,
// training, cleansing, pruning, the load outcome and the administrator tools
// reach a dictionary only through a DictionaryStore; a new form (a database,
// a server) is one class behind this interface and one row in the form table
// (form_table.h: how a path selects it, its traits, whether it can be
// written, its maker), and nothing above changes. No code outside
// persistence tests which form it has or casts to a form's class
// (scripts/check-floors refuses it).
//
// A store is made for one path and owns its state: what its latest Open
// found (LastOpen, for the load outcome), its figures (Figures: both totals
// and the tokens held), and what it can do beyond the common operations:
// SizeOnDisk, Compact, Check and Expire answer "not supported" unless the
// form does them.
//
// Two kinds of form sit behind it:
// - table forms (text file, XML file, remote session; forms/table): the data
//   is the process-wide in-memory table, TokenDictionary. Opening reads the
//   whole file into the table, Commit writes the whole table back, Close
//   frees the table's index, printing one "Element: ..." line per token. The
//   table holds at most 199,999 rows in training: Apply then stops with
//   kTableFull and the caller makes room (the cleanse) before going on.
// - store forms (a database in a folder, a server; forms/lmdb, forms/redis):
//   the data stays in the store. Opening opens a handle and reads nothing;
//   Lookup reads one message's tokens and both totals in one read (one read
//   transaction, one round trip); Apply changes one message's tokens and its
//   total as one unit (one write transaction, one server-side script);
//   Commit makes pending units durable and never rewrites everything; Close
//   prints nothing. They never return kTableFull. A store form never writes
//   into the dictionary: OpenDictionary and the training steps copy its
//   Figures into the dictionary after Open and after each unit
//   (CopyFigures), so the reports that print those fields stay right.
//
// Who calls what: a dictionary's store is TokenDictionary::store, given by
// StoreDictionaryPath (dictionary_store.h) from the form the path selects.
// LoadDictionary opens it kRead (the filter host, -s, -v) or kWrite (-m, -p,
// the cleanse); -c opens it kCreate and records the tokenizer. Scoring
// (scoring/token_probability.h) makes one Lookup per message, through the
// table's own store when the dictionary was given none; training
// (training/token_adding.h, message_training.h) one Apply per message, or
// Learn with a digest; the purge (training/dictionary_cleanse.h) reads Totals
// and visits with ForEachToken. SaveDictionary is Commit, ReleaseDictionary
// is Close.
//
// Threads: Lookup, Totals and FindDigest may run on many threads at once
// between Open and Close (the filter host's scoring threads share the
// dictionary lock), and Commit beside them (a host saves while it scores);
// every other call runs alone (the caller holds the lock exclusively). A
// form that talks to a server keeps a connection per thread or a small pool
// for the shared calls.
//
// Failures: Open and Commit give a Status (base/status.h) with the reason,
// and a unit that fails carries its reason in ApplyOutcome::failure; a form
// also prints (or, in a host, logs) the lines the reports have always shown.
// A unit that fails leaves nothing of itself behind in a store form. A form
// never throws, but std::bad_alloc from a table form's Commit, which the
// caller reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/status.h"
#include "dictionary/token_counts.h"
#include "dictionary/token_list.h"

namespace rurizuvod {

// What a form says about itself.
struct StoreTraits {
  const char* name;      // "text", "xml", "remote", ...: for reports and tests
  bool holdsIndex;       // the data is the in-memory table; Close prints "Element:" lines
  bool digestRecord;     // it records the digests of learned messages (FindDigest, Learn)
  bool tokenizerRecord;  // it records which tokenizer trained it (TrainedTokenizer)
};

// How a dictionary is opened.
enum class OpenMode {
  kRead,    // as it is, for scoring and for training the host may do later
  kWrite,   // as it is, to be changed and committed (a merge, a prune); created when missing
  kCreate,  // empty, whatever was there: the next Commit replaces it
};

enum class StoreStatus {
  kDone,
  kTableFull,  // table forms only: the table has no room for the next token
  kFailed,     // the form said why; nothing of the unit was applied (store forms)
};

// Whether one message's counts go up or down. Down never goes below zero,
// never creates a token, and drops a token it leaves with two zero counts
// (learning a message and taking it back leaves the dictionary as it was).
enum class CountChange { kAdd, kSubtract };

// One message's counts, applied as one unit: every token's occurrences move
// the token's count on `side`, and the side's message total moves by one
// (unless countsMessage is false).
struct MessageCounts {
  std::span<const TokenItem> tokens;             // the message's distinct tokens
  TrainingSide countedOn = TrainingSide::kSpam;  // the side each item counts its occurrences on
  TrainingSide side = TrainingSide::kSpam;       // the side whose counts change
  CountChange change = CountChange::kAdd;
  // False only when a table form resumes a unit it stopped with kTableFull:
  // the message was counted when the unit began.
  bool countsMessage = true;
  // Learn only: the unit may wait for the next Commit, as a folder walk's
  // additions do (a form may then gather it into a batch); false: it is
  // durable when Learn returns.
  bool deferred = false;
};

struct ApplyOutcome {
  StoreStatus status = StoreStatus::kDone;
  // Tokens dealt with, from the first: all of them when kDone; with
  // kTableFull, the tokens from `done` on were not applied.
  std::size_t done = 0;
  std::size_t refused = 0;  // of those, tokens the form could not take (no text; out of memory)
  bool changed = false;     // whether any count or total moved
  Status failure;           // why, when kFailed
};

// A learned message: learning it on a side, or taking it back (unlearning).
enum class LearnAction { kLearn, kUnlearn };
enum class LearnResult {
  kChanged,
  kUnchanged,
  kNoRecord,  // the form keeps no digest record: nothing was done (learn through Apply)
  kFailed,
};

// Whether a form's digest record holds a message.
enum class DigestAnswer {
  kNotLearned,
  kLearned,   // on the side given back
  kNoRecord,  // the form keeps no digest record
  kFailed,
};

// What learning or unlearning a message does, given the side the digest
// record holds it on (none when it holds none): learning again on the same
// side changes nothing, learning on the other side moves the message (taken
// back from the old side, added to the new), unlearning takes it back only
// from the side it was learned on. A form with a digest record carries the
// steps out in one unit.
struct LearningSteps {
  std::optional<TrainingSide> takeBackFrom;  // subtract the message from this side
  std::optional<TrainingSide> addTo;         // add it on this side
  std::optional<TrainingSide> record;        // the side recorded afterwards; none: no record
  bool changed() const { return takeBackFrom.has_value() || addTo.has_value(); }
};
LearningSteps PlanLearning(LearnAction action, TrainingSide side, std::optional<TrainingSide> recorded);

// A failed learn: sets *failure to `why` and gives kFailed.
LearnResult LearnFailed(Status* failure, Status why);

// The digests of the messages a create has learned, kept until its commit.
using LearnedRecord = std::unordered_map<std::string, TrainingSide>;

// Learns one message into a create being built: the steps PlanLearning gives
// from what `record` holds for the digest, each applied whole through `apply`,
// then the record updated. kFailed (with *failure) when a step fails or the
// record cannot grow.
LearnResult LearnIntoRecord(const MessageCounts& message, LearnAction action, std::string_view digest,
                            LearnedRecord& record,
                            const std::function<ApplyOutcome(const MessageCounts&)>& apply, Status* failure);

// What the latest Open found, in the terms of the load outcome.
enum class OpenFinding {
  kNotOpened,   // no Open has run yet
  kLoaded,      // tokens were read (or are held)
  kEmpty,       // opened, nothing held
  kFull,        // a table form's table filled up while reading
  kMissing,     // nothing is at the path
  kUnreadable,  // something is there that could not be opened or read
  kPartial,     // a read broke off after some tokens
  kNoHeader,    // a text file whose first line is not the header
  kUnparsable,  // a document that could not be parsed
  kNoTokens,    // the form reads no tokens at all (the remote session)
};

// The store's own account of its latest Open, kept until the next one.
struct OpenReport {
  OpenFinding finding = OpenFinding::kNotOpened;
  int systemError = 0;  // the errno behind a missing or unreadable store, else 0
  std::string reason;   // why, in words, when it did not open whole
  // Tokens held, where the store counts them itself (store forms); none:
  // the table's rows tell.
  std::optional<int64_t> tokens;
  // Something is there that could not be read whole: no save may replace it.
  bool keepFromSave = false;
};

// The status an Open that found `report` gives: OK for a store that opened
// (empty or not), else the failure's kind with the report's reason.
Status StatusOfFinding(const OpenReport& report);

// The figures a dictionary's reports print: both totals and the tokens held
// (a table form: the rows handed out; a store form: the tokens held at Open
// plus those each unit added). Callers copy them into the dictionary after
// Open and after each unit; a store never writes into the dictionary.
struct StoreFigures {
  MessageTotals totals;
  int32_t tokens = 0;
};

// What a check of every token found (rurizuvod-dict check).
struct CheckReport {
  uint64_t tokens = 0;              // tokens read
  std::vector<std::string> damage;  // one line per finding; none: clean
};

// What to drop by age, and what was dropped.
struct ExpiryPolicy {
  int64_t now = 0;           // seconds since the epoch
  int64_t tokenMaxAge = 0;   // seconds a token may go unseen; 0: tokens are kept
  int64_t digestMaxAge = 0;  // seconds a learned message's digest is kept; 0: kept
};
struct ExpiryReport {
  uint64_t tokensDropped = 0;
  uint64_t digestsDropped = 0;
};

// What to do with a token visited by ForEachToken.
enum class TokenVisit { kKeep, kRemove };

using TokenVisitor = std::function<TokenVisit(std::string_view token, const TokenCounts& counts)>;

class DictionaryStore {
 public:
  DictionaryStore(const StoreTraits& traits, std::string path) : traits_(traits), path_(std::move(path)) {}
  virtual ~DictionaryStore() = default;
  DictionaryStore(const DictionaryStore&) = delete;
  DictionaryStore& operator=(const DictionaryStore&) = delete;

  const StoreTraits& traits() const { return traits_; }
  // The dictionary path the store was made for.
  const std::string& path() const { return path_; }

  // Opens the dictionary at the store's path (read afresh at every Open;
  // Open may follow Close on the same object). Prints what the form prints
  // (the table forms: their reader's lines). A dictionary that is missing
  // opens empty. Fails, saying why, when it could not be opened; it is then
  // empty and, when something is there that could not be read, LastOpen
  // says so (keepFromSave), so that OpenDictionary marks the dictionary
  // (loadFailed) and no Commit replaces it.
  virtual Status Open(OpenMode mode) = 0;

  // What the latest Open found.
  virtual OpenReport LastOpen() const = 0;

  // Both totals and the tokens held, as they stand; cheap (no read).
  virtual StoreFigures Figures() = 0;

  // For each i below the shorter size, the counts of tokens[i] into
  // counts[i] (found false and both counts 0 for a token not held), and the
  // totals into *totals, all read at one moment. False when the store could
  // not be read: scoring then combines nothing for the message (it fails
  // open, as any scoring failure does).
  virtual bool Lookup(std::span<const TokenItem> tokens, std::span<TokenCounts> counts,
                      MessageTotals* totals) = 0;

  // Applies one message as one unit. Counts and totals stop at the int32
  // limits; subtracting stops at 0.
  virtual ApplyOutcome Apply(const MessageCounts& message) = 0;

  // Several whole messages as one unit (one transaction), for a queue.
  // Unless the form does better, each in turn: the outcome is the first one
  // that did not end kDone, or the last.
  virtual ApplyOutcome ApplyBatch(std::span<const MessageCounts> messages);

  virtual MessageTotals Totals() = 0;

  // Visits every token the dictionary holds, removing those the visitor
  // asks to remove (the table forms: every row handed out since the open,
  // rows purged since included, in table order; a removed row is dropped by
  // the next Commit). Fails when the store could not be read whole.
  virtual Status ForEachToken(const TokenVisitor& visitor) = 0;

  // Removes the tokens listed (those held; the others are passed over).
  virtual Status RemoveTokens(std::span<const TokenItem> tokens) = 0;

  // The side the digest record holds a message on.
  virtual DigestAnswer FindDigest(std::string_view digest, TrainingSide* side);

  // The first of several digests of one message that the record holds: its
  // side, and its place in `digests` in *which. Unless the form does better
  // (a server form asks for all in one round trip), FindDigest in turn.
  virtual DigestAnswer FindAnyDigest(std::span<const std::string_view> digests, TrainingSide* side,
                                     std::size_t* which);

  // Learns or unlearns one message (its tokens, countedOn, side and
  // deferred; change and countsMessage are the form's to set): the steps PlanLearning gives
  // and the new record, in one unit. A form without a digest record does
  // nothing and says kNoRecord; the caller then adds (learn) or subtracts
  // (unlearn) through Apply. A kFailed gives its reason in *failure (when
  // given). The form's part is LearnUnit.
  LearnResult Learn(const MessageCounts& message, LearnAction action, std::string_view digest,
                    Status* failure = nullptr) {
    Status why;
    const LearnResult result = LearnUnit(message, action, digest, &why);
    if (failure != nullptr) *failure = std::move(why);
    return result;
  }

  // The "Bayesian Tokenizer" value the dictionary was trained with; none
  // when the form keeps no such record or it was never set.
  virtual std::optional<int32_t> TrainedTokenizer();
  // Records it (nothing, for a form that keeps no such record).
  virtual Status RecordTokenizer(int32_t tokenizer);

  // Makes every change so far durable: a table form writes its file whole
  // (a new file put in place: a failed write leaves the old file) or closes
  // its session; a store form commits what is pending. Prints what the form
  // prints.
  virtual Status Commit() = 0;

  // Whether something is at the dictionary's path that a Commit after a
  // kCreate open would replace. Unless the form tells better, true: a create
  // that read nothing then never replaces what may be there.
  virtual bool Present();

  // The bytes the dictionary takes on disk; none for one kept elsewhere (a
  // server) or not there.
  virtual std::optional<uint64_t> SizeOnDisk() const;

  // Rewrites the dictionary in the least room, in place; the sizes before and
  // after. Not supported unless the form does it.
  virtual Status Compact(uint64_t* before, uint64_t* after);

  // Reads every token and record and reports damage into *report; the
  // status fails only when the check itself could not run. Not supported
  // unless the form does it.
  virtual Status Check(CheckReport* report);

  // Drops tokens and digests older than the policy allows. Not supported
  // unless the form does it.
  virtual Status Expire(const ExpiryPolicy& policy, ExpiryReport* report);

  // Gives up the open dictionary: a table form frees the table's texts and
  // index, printing "Element: <token>" for each token in the index's order;
  // a store form closes its handles and prints nothing.
  virtual void Close() = 0;

 protected:
  // Learn for the form: the result, and why in *failure when kFailed.
  virtual LearnResult LearnUnit(const MessageCounts& message, LearnAction action, std::string_view digest,
                                Status* failure);

 private:
  const StoreTraits& traits_;
  const std::string path_;
};

}  // namespace rurizuvod
