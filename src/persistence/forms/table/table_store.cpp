// The operations every table form shares: lookups, counts and totals, visits
// and removals on the in-memory table, and the release of its index.
#include "persistence/forms/table/table_store.h"

#include <array>
#include <cerrno>
#include <new>
#include <string>

#include "dictionary/loaded_token.h"
#include "dictionary/token_index.h"
#include "persistence/count_steps.h"
#include "platform/files/file_size.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"

namespace rurizuvod {
namespace {

int32_t& CountOn(TokenEntry& entry, TrainingSide side) {
  return side == TrainingSide::kHam ? entry.hamCount : entry.spamCount;
}

int32_t& TotalOn(TokenDictionary& dictionary, TrainingSide side) {
  return side == TrainingSide::kHam ? dictionary.hamMessages : dictionary.spamMessages;
}

// At most this many tokens are hashed ahead at once.
constexpr std::size_t kBatch = static_cast<std::size_t>(kTokenListSlots);

}  // namespace

Status TableStore::Open(OpenMode mode) {
  if (mode == OpenMode::kCreate) {
    ClearDictionary(dictionary_);
    return Status::Ok();
  }
  ResetDictionary(dictionary_);
  try {
    if (ReadFile()) return Status::Ok();
  } catch (const std::bad_alloc&) {
    // A reader's own buffers could not be had: what was read stays for
    // scoring, and the file is kept from any save.
    FailLoadOutOfMemory(dictionary_);
    return Status::OutOfMemory("out of memory while reading the dictionary");
  }
  // Told without another look at the file (LastOpen takes one): the reader
  // marks a file that is there but could not be read whole.
  if (dictionary_.loadFailed) return Status::IOError("the dictionary could not be read whole");
  return Status::NotFound("the dictionary could not be opened");
}

OpenReport TableStore::LastOpen() const {
  OpenReport report;
  if (dictionary_.rowsUsed >= kDictionaryRows) {
    report.finding = OpenFinding::kFull;
  } else {
    report.finding = dictionary_.rowsUsed > 0 ? OpenFinding::kLoaded : OpenFinding::kEmpty;
  }
  report.keepFromSave = dictionary_.loadFailed;
  return report;
}

StoreFigures TableStore::Figures() { return StoreFigures{Totals(), dictionary_.rowsUsed}; }

bool TableStore::Present() {
  UniqueFd file = OpenRegularFile(path().c_str());
  return file.valid() || (errno != ENOENT && errno != ENOTDIR);
}

std::optional<uint64_t> TableStore::SizeOnDisk() const {
  unsigned long long bytes = 0;
  if (FileSizeAt(path().c_str(), &bytes) != 0) return std::nullopt;
  return bytes;
}

bool TableStore::Lookup(std::span<const TokenItem> tokens, std::span<TokenCounts> counts,
                        MessageTotals* totals) {
  LookupTokens(dictionary_, tokens, counts);
  *totals = Totals();
  return true;
}

MessageTotals TableStore::Totals() {
  return MessageTotals{dictionary_.spamMessages, dictionary_.hamMessages};
}

ApplyOutcome TableStore::Apply(const MessageCounts& message) {
  ApplyOutcome outcome;
  // Counted before the tokens go in, so that a cleanse started while they
  // are added saves totals that already include this message.
  if (message.countsMessage) {
    outcome.changed = MoveTotal(TotalOn(dictionary_, message.side), message.change);
  }
  const bool adding = message.change == CountChange::kAdd;
  std::array<uint32_t, kBatch> hashes;
  for (std::size_t first = 0; first < message.tokens.size(); first += kBatch) {
    const std::span<const TokenItem> batch =
        message.tokens.subspan(first, std::min(kBatch, message.tokens.size() - first));
    PrepareTokenLookups(dictionary_, batch, hashes.data());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const TokenItem& item = batch[i];
      outcome.done = first + i;
      if (!item.token) {
        ++outcome.refused;
        continue;
      }
      const int32_t occurrences = OccurrencesOn(message.countedOn, item);
      if (!adding) {
        const int32_t row = FindTokenRow(dictionary_.index, item.token.get(), item.token.size(), hashes[i]);
        if (row < 0 || row >= kDictionaryRows) continue;
        TokenEntry& entry = dictionary_.entries[row];
        int32_t& count = CountOn(entry, message.side);
        const int32_t before = count;
        count = SubtractCount(count, occurrences);
        outcome.changed = outcome.changed || count != before;
        // Taken back to nothing: dropped at the next save, as if never learned.
        if (count != before && entry.spamCount == 0 && entry.hamCount == 0) entry.state = 0;
        continue;
      }
      // One row is always kept back: training stops at 199,999 rows.
      if (dictionary_.rowsUsed + 1 >= kDictionaryRows) {
        outcome.status = StoreStatus::kTableFull;
        return outcome;
      }
      TokenIndexNode* node =
          FindOrInsertTokenNode(dictionary_.index, item.token.get(), item.token.size(), hashes[i]);
      if (node == nullptr) {
        ++outcome.refused;
        continue;
      }
      outcome.changed = true;
      if (node->row >= 0) {
        // A purged row still takes counts until the next save and load.
        int32_t& count = CountOn(dictionary_.entries[node->row], message.side);
        count = AddCount(count, occurrences);
        continue;
      }
      // The row shares its node's text: nothing is copied per row.
      PrefaultRowsAhead(dictionary_);
      TokenEntry& entry = dictionary_.entries[dictionary_.rowsUsed];
      entry.token = node->token;
      node->row = dictionary_.rowsUsed;
      ++dictionary_.rowsUsed;
      entry.state = 1;
      entry.hamCount = 0;
      entry.spamCount = 0;
      CountOn(entry, message.side) = occurrences;
    }
  }
  outcome.done = message.tokens.size();
  return outcome;
}

Status TableStore::ForEachToken(const TokenVisitor& visitor) {
  const int32_t rows = dictionary_.rowsUsed < kDictionaryRows ? dictionary_.rowsUsed : kDictionaryRows;
  for (int32_t i = 0; i < rows; ++i) {
    TokenEntry& entry = dictionary_.entries[i];
    const std::string_view token =
        entry.token != nullptr ? std::string_view(entry.token) : std::string_view();
    if (visitor(token, TokenCounts{entry.spamCount, entry.hamCount, true}) == TokenVisit::kRemove)
      entry.state = 0;
  }
  return Status::Ok();
}

Status TableStore::RemoveTokens(std::span<const TokenItem> tokens) {
  for (const TokenItem& item : tokens) {
    if (!item.token) continue;
    const int32_t row =
        FindTokenRow(dictionary_.index, item.token.get(), item.token.size(), item.token.hash());
    if (row >= 0 && row < kDictionaryRows) dictionary_.entries[row].state = 0;
  }
  return Status::Ok();
}

Status TableStore::Commit() { return WriteFile(); }

void TableStore::Close() {
  const int32_t rows = dictionary_.rowsUsed < kDictionaryRows ? dictionary_.rowsUsed : kDictionaryRows;
  for (int32_t i = 0; i < rows; ++i) dictionary_.entries[i].token = nullptr;
  ReleaseIndex(dictionary_.index);
}

}  // namespace rurizuvod
