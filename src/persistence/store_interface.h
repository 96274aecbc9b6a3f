// The store interface: the whole of what the engine asks of a dictionary
// form. Loading, saving and releasing (dictionary_store.h), scoring,
// training, cleansing and pruning reach a dictionary's counts only through a
// DictionaryStore; a new form (a database, a server) is one class behind this
// interface and one row in the form table (form_table.h), and nothing above
// changes.
//
// Two kinds of form sit behind it:
// - table forms (text file, XML file, remote session; table_store.h): the
//   data is the process-wide in-memory table, TokenDictionary. Opening reads
//   the whole file into the table, Commit writes the whole table back, Close
//   frees the table's index, printing one "Element: ..." line per token. The
//   table holds at most 199,999 rows in training: Apply then stops with
//   kTableFull and the caller makes room (the cleanse) before going on.
// - store forms (a database in a folder, a server): the data stays in the
//   store. Opening opens a handle and reads nothing; Lookup reads one
//   message's tokens and both totals in one read (one read transaction, one
//   round trip); Apply changes one message's tokens and its total as one unit
//   (one write transaction, one server-side script); Commit makes pending
//   units durable and never rewrites everything; Close prints nothing. They
//   never return kTableFull. A store form still sets the dictionary's
//   spamMessages and hamMessages at Open and after each unit it applies,
//   so the reports that print those fields stay right.
//
// Who calls what: a dictionary's store is TokenDictionary::store, given by
// StoreDictionaryPath (dictionary_store.h) from the form the path selects.
// LoadDictionary opens it kRead (the filter host, -s, -v) or kWrite (-m, -p,
// the cleanse); -c opens it kCreate and records the tokenizer. Scoring
// (scoring/token_probability.h) makes one Lookup per message; training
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
// Failures: a form prints (or, in a host, logs) why an operation failed; the
// caller only learns that it did. A unit that fails leaves nothing of itself
// behind in a store form. A form never throws, but std::bad_alloc from a table
// form's Commit, which the caller reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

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
};

struct ApplyOutcome {
  StoreStatus status = StoreStatus::kDone;
  // Tokens dealt with, from the first: all of them when kDone; with
  // kTableFull, the tokens from `done` on were not applied.
  std::size_t done = 0;
  std::size_t refused = 0;  // of those, tokens the form could not take (no text; out of memory)
  bool changed = false;     // whether any count or total moved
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

// What to do with a token visited by ForEachToken.
enum class TokenVisit { kKeep, kRemove };

using TokenVisitor = std::function<TokenVisit(std::string_view token, const TokenCounts& counts)>;

class DictionaryStore {
 public:
  explicit DictionaryStore(const StoreTraits& traits) : traits_(traits) {}
  virtual ~DictionaryStore() = default;
  DictionaryStore(const DictionaryStore&) = delete;
  DictionaryStore& operator=(const DictionaryStore&) = delete;

  const StoreTraits& traits() const { return traits_; }

  // Opens the dictionary at the dictionary's path (read afresh at every
  // Open; Open may follow Close on the same object). Prints what the form
  // prints (the table forms: their reader's lines). A dictionary that is
  // missing opens empty. Gives kFailed when it could not be opened; the
  // dictionary is then empty and, when something is there that could not be
  // read, marked (loadFailed) so that no Commit replaces it.
  virtual StoreStatus Open(OpenMode mode) = 0;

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
  // the next Commit). kFailed when the store could not be read whole.
  virtual StoreStatus ForEachToken(const TokenVisitor& visitor) = 0;

  // Removes the tokens listed (those held; the others are passed over).
  virtual StoreStatus RemoveTokens(std::span<const TokenItem> tokens) = 0;

  // The side the digest record holds a message on.
  virtual DigestAnswer FindDigest(std::string_view digest, TrainingSide* side);

  // Learns or unlearns one message (its tokens, countedOn and side; change
  // and countsMessage are the form's to set): the steps PlanLearning gives
  // and the new record, in one unit. A form without a digest record does
  // nothing and says kNoRecord; the caller then adds (learn) or subtracts
  // (unlearn) through Apply.
  virtual LearnResult Learn(const MessageCounts& message, LearnAction action, std::string_view digest);

  // The "Bayesian Tokenizer" value the dictionary was trained with; none
  // when the form keeps no such record or it was never set.
  virtual std::optional<int32_t> TrainedTokenizer();
  // Records it (nothing, for a form that keeps no such record).
  virtual StoreStatus RecordTokenizer(int32_t tokenizer);

  // Makes every change so far durable: a table form writes its file whole
  // (a new file put in place: a failed write leaves the old file) or closes
  // its session; a store form commits what is pending. Prints what the form
  // prints.
  virtual StoreStatus Commit() = 0;

  // Whether something is at the dictionary's path that a Commit after a
  // kCreate open would replace. Unless the form tells better, true: a create
  // that read nothing then never replaces what may be there. (The table
  // forms' callers look for the file themselves.)
  virtual bool Present();

  // Gives up the open dictionary: a table form frees the table's texts and
  // index, printing "Element: <token>" for each token in the index's order;
  // a store form closes its handles and prints nothing.
  virtual void Close() = 0;

 private:
  const StoreTraits& traits_;
};

}  // namespace rurizuvod
