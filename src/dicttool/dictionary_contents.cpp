// Reading a dictionary whole through its store, and writing one whole.
#include "dicttool/dictionary_contents.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <span>
#include <string>

#include "base/limits.h"
#include "persistence/dictionary_command_lock.h"
#include "persistence/dictionary_store.h"
#include "persistence/form_table.h"
#include "persistence/forms/redis/redis_address.h"
#include "persistence/report_lines.h"
#include "platform/output/console.h"

namespace rurizuvod::dicttool {
namespace {

// The engine prints as it loads and saves; the tool's own output is its
// report alone.
ConsoleCapture& EngineLines() {
  // A function-local static, created on the first call. The constructor below calls this so the
  // capture is in place before the engine prints anything.
  static ConsoleCapture capture;
  return capture;
}

// "rurizuvod-dict: PATH WHAT: WHY" on standard error (the engine's own lines
// stay in its capture).
bool Fail(const std::string& path, const char* what, const std::string& why) {
  // The ": " appears only when why is non-empty, so Fail(path, "cannot be used", "") prints the
  // reported path and "cannot be used" with nothing after it.
  std::fprintf(stderr, "rurizuvod-dict: %s %s%s%s\n", ReportedPath(path).c_str(), what,
               why.empty() ? "" : ": ", why.c_str());
  return false;
}

// Bytes a text line cannot hold in a token.
bool FitsTextForm(std::string_view token) {
  // The view is given an explicit length of 4 so that the NUL byte is one of the bytes searched
  // for; a plain literal would end at the NUL.
  return token.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos;
}

}  // namespace

void ReportEngineTrouble() {
  std::fputs(TroubleLines(EngineLines().Take(), "rurizuvod-dict: ").c_str(), stderr);
}

OpenedDictionary::OpenedDictionary() : dictionary_(std::make_unique<TokenDictionary>()) { EngineLines(); }

OpenedDictionary::~OpenedDictionary() {
  // A table form's release would print every token: the process ends
  // instead. A store form closes its handles.
  if (dictionary_->store != nullptr && !dictionary_->store->traits().holdsIndex) dictionary_->store->Close();
}

DictionaryStore& OpenedDictionary::store() { return StoreOf(*dictionary_); }

bool OpenedDictionary::Select(const std::string& path) {
  // The length is checked before StoreDictionaryPath receives the path.
  if (!DictionaryPathFits(path.c_str())) {
    return Fail(path, "cannot be used", "longer than " + std::to_string(kMaxPathLength) + " bytes");
  }
  dictionary_->wordGroupSize = 1;
  StoreDictionaryPath(*dictionary_, path.c_str());
  return true;
}

bool OpenedDictionary::Open(const std::string& path, OpenMode mode) {
  if (!Select(path)) return false;
  const Status opened = OpenDictionary(*dictionary_, mode);
  // In kCreate mode a failure that leaves loadFailed unset still returns true.
  if (!opened.ok() && (mode == OpenMode::kRead || dictionary_->loadFailed)) {
    // The store's account says what it found; the status, what went wrong.
    const std::string found = store().LastOpen().reason;
    // The store's own reason is preferred; the status message is used only when that reason is
    // empty.
    return Fail(path, mode == OpenMode::kRead ? "could not be read (is it there?)" : "could not be opened",
                found.empty() ? opened.message() : found);
  }
  return true;
}

bool ReadContents(OpenedDictionary& opened, DictionaryContents* contents) {
  DictionaryStore& store = opened.store();
  contents->form = store.traits().name;
  contents->tokens.clear();
  // Each token is copied into its own row. The visit is kept going by returning kKeep every time.
  const Status visited = store.ForEachToken([contents](std::string_view token, const TokenCounts& counts) {
    contents->tokens.push_back(TokenRow{std::string(token), counts});
    return TokenVisit::kKeep;
  });
  // On failure, contents keeps the rows read before the error.
  if (!visited.ok()) return Fail(opened.dictionary().path, "could not be read whole", visited.message());
  contents->totals = store.Totals();
  contents->tokenizer = store.TrainedTokenizer();
  // std::string compares through char_traits<char>, which orders bytes as unsigned char, giving
  // the memcmp order the header promises.
  std::sort(contents->tokens.begin(), contents->tokens.end(),
            [](const TokenRow& a, const TokenRow& b) { return a.token < b.token; });
  return true;
}

namespace {

// Replaces nothing: the form at `path` reads from an address.
bool RefuseAddress(const std::string& path) {
  std::fprintf(stderr, "rurizuvod-dict: %s is an address: it cannot be written\n",
               ReportedPath(path).c_str());
  return false;
}

// Counts the batch's tokens on both sides, as messages without tokens.
bool ApplyTokenBatch(DictionaryStore& store, std::span<const TokenItem> items, const std::string& path) {
  // The same items are applied twice, once with each side. countsMessage is false so that neither
  // pass is counted as a message.
  for (TrainingSide side : {TrainingSide::kSpam, TrainingSide::kHam}) {
    MessageCounts batch;
    batch.tokens = items;
    batch.countedOn = side;
    batch.side = side;
    batch.countsMessage = false;
    const ApplyOutcome outcome = store.Apply(batch);
    // A full table stops the copy with its own message rather than the store's failure text.
    if (outcome.status == StoreStatus::kTableFull) {
      std::fprintf(stderr, "rurizuvod-dict: %s: the %s form holds at most %d tokens: nothing was written\n",
                   ReportedPath(path).c_str(), store.traits().name, kDictionaryRows - 1);
      return false;
    }
    if (outcome.status != StoreStatus::kDone) {
      return Fail(path, "could not be written: nothing was changed", outcome.failure.message());
    }
  }
  return true;
}

// Every token the target form can hold, in list-sized batches; the others
// are counted in the report.
bool WriteTokens(DictionaryStore& store, const DictionaryContents& contents, const std::string& path,
                 CopyReport* report) {
  // Forms that hold the index store text lines, so their tokens must also pass FitsTextForm.
  const bool textLines = store.traits().holdsIndex;
  std::vector<TokenItem> items;
  items.reserve(kTokenListSlots);
  for (const TokenRow& row : contents.tokens) {
    // For example, a 40-byte token, or one holding a tab in a text form, is counted as unwritable
    // and skipped.
    if (row.token.empty() || row.token.size() > TokenText::kCapacity ||
        (textLines && !FitsTextForm(row.token))) {
      ++report->unwritable;
      continue;
    }
    TokenItem& item = items.emplace_back();
    // The length is at most kCapacity here, so Assign never cuts the token.
    item.token.Assign(row.token.data(), row.token.size());
    item.spamCount = row.counts.spamCount;
    item.hamCount = row.counts.hamCount;
    item.state = 1;
    // Batches are flushed at kTokenListSlots items: 1000 tokens go in as 400, 400 and 200.
    if (items.size() == static_cast<std::size_t>(kTokenListSlots)) {
      if (!ApplyTokenBatch(store, items, path)) return false;
      items.clear();
    }
  }
  // The last partial batch is applied only when one is left.
  return items.empty() || ApplyTokenBatch(store, items, path);
}

// Both totals, as that many messages without tokens.
bool WriteTotals(DictionaryStore& store, const MessageTotals& totals, const std::string& path) {
  for (TrainingSide side : {TrainingSide::kSpam, TrainingSide::kHam}) {
    const int32_t total = side == TrainingSide::kSpam ? totals.spamMessages : totals.hamMessages;
    // The 4096 entries are reused for every round. A total of 10000 is applied as 4096, 4096 and
    // 1808.
    std::vector<MessageCounts> messages(4096);
    for (MessageCounts& message : messages) message.side = side;
    // A total of zero or less applies nothing.
    for (int32_t left = total; left > 0;) {
      const std::size_t now = std::min<std::size_t>(messages.size(), static_cast<std::size_t>(left));
      const ApplyOutcome outcome = store.ApplyBatch(std::span<const MessageCounts>(messages.data(), now));
      if (outcome.status != StoreStatus::kDone) {
        return Fail(path, "could not be written: nothing was changed", outcome.failure.message());
      }
      left -= static_cast<int32_t>(now);
    }
  }
  return true;
}

bool CommitContents(DictionaryStore& store, const std::string& path) {
  Status committed;
  // A std::bad_alloc from Commit becomes a status, so it still ends in a line on standard error.
  try {
    committed = store.Commit();
  } catch (const std::bad_alloc&) {
    committed = Status::OutOfMemory("out of memory while saving");
  }
  if (!committed.ok()) return Fail(path, "could not be written: it was left as it was", committed.message());
  return true;
}

}  // namespace

bool WriteContents(const std::string& path, const DictionaryContents& contents, CopyReport* report) {
  // Addresses are refused before any lock is taken.
  if (!PathWritable(path.c_str())) return RefuseAddress(path);
  // The lock is held through the commit and released when the function returns.
  DictionaryCommandLock lock(path.c_str());
  OpenedDictionary target;
  if (!target.Open(path, OpenMode::kCreate)) return false;
  DictionaryStore& store = target.store();
  // Every failure returns before Commit, so a failed write commits nothing.
  if (!WriteTokens(store, contents, path, report) || !WriteTotals(store, contents.totals, path)) return false;
  // The tokenizer is recorded only when the source had a tokenizer record.
  if (contents.tokenizer) store.RecordTokenizer(*contents.tokenizer);
  return CommitContents(store, path);
}

}  // namespace rurizuvod::dicttool
