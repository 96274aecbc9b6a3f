// The map-backed store form for tests.
#include "support/map_store.h"

#include <limits>
#include <memory>
#include <utility>

namespace rurizuvod::testing {
namespace {

// Adding uses a 64-bit sum and saturates, so 2147483647 + 1 stays 2147483647. Subtracting floors
// at zero and leaves the count alone when the count or the amount is not positive: 3 - 5 gives 0,
// 3 - 2 gives 1, and 0 - 4 stays 0.
int32_t Moved(int32_t count, int32_t by, CountChange change) {
  if (change == CountChange::kAdd) {
    const int64_t sum = static_cast<int64_t>(count) + by;
    return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(sum);
  }
  if (count <= 0 || by <= 0) return count;
  return by >= count ? 0 : count - by;
}

// Returns a reference to the count of one side so the caller can change it in place.
int32_t& On(TokenCounts& counts, TrainingSide side) {
  return side == TrainingSide::kHam ? counts.hamCount : counts.spamCount;
}

int32_t& On(MessageTotals& totals, TrainingSide side) {
  return side == TrainingSide::kHam ? totals.hamMessages : totals.spamMessages;
}

}  // namespace

const StoreTraits MapStore::kTraits = {
    .name = "map", .holdsIndex = false, .digestRecord = true, .tokenizerRecord = true};

// Takes the exclusive lock because `building_` changes. An earlier create that was never committed
// is dropped. Any mode other than `kCreate` works straight on the held contents.
Status MapStore::Open(OpenMode mode) {
  std::unique_lock<std::shared_mutex> alone(shared_->mutex);
  // A create builds beside what is held, put in its place by Commit.
  building_.reset();
  if (mode == OpenMode::kCreate) building_ = std::make_unique<Contents>();
  return Status::Ok();
}

// Callers must already hold the shared mutex: a shared lock for reads, the exclusive lock for
// writes. `building_` belongs to this handle alone, so other handles on the same `Shared` see only
// committed contents.
MapStore::Contents& MapStore::Live() const { return building_ ? *building_ : shared_->contents; }

OpenReport MapStore::LastOpen() const {
  std::shared_lock<std::shared_mutex> reading(shared_->mutex);
  OpenReport report;
  // Empty versus loaded depends only on the number of tokens; message totals alone still read as
  // empty.
  report.finding = Live().tokens.empty() ? OpenFinding::kEmpty : OpenFinding::kLoaded;
  report.tokens = static_cast<int64_t>(Live().tokens.size());
  return report;
}

StoreFigures MapStore::Figures() {
  std::shared_lock<std::shared_mutex> reading(shared_->mutex);
  return StoreFigures{Live().totals, static_cast<int32_t>(Live().tokens.size())};
}

// Fills only the shorter of the two spans: 3 tokens with 2 count slots fills 2. Each slot is
// zeroed first, so a token without text or one not held stays all zeros. The call is counted, and
// `failLookups` is checked, before taking the lock.
bool MapStore::Lookup(std::span<const TokenItem> tokens, std::span<TokenCounts> counts,
                      MessageTotals* totals) {
  ++lookups;
  if (failLookups) return false;
  std::shared_lock<std::shared_mutex> reading(shared_->mutex);
  const std::size_t n = tokens.size() < counts.size() ? tokens.size() : counts.size();
  for (std::size_t i = 0; i < n; ++i) {
    counts[i] = TokenCounts{};
    if (!tokens[i].token) continue;
    auto found = Live().tokens.find(std::string_view(tokens[i].token.get(), tokens[i].token.size()));
    if (found != Live().tokens.end()) counts[i] = found->second;
  }
  *totals = Live().totals;
  return true;
}

// Adding creates a missing token; subtracting skips one. A token whose two counts both reach zero
// on a subtract is erased at once, and the iterator is not used after that. The result is false
// when the saturation or the zero floor kept every value where it was.
bool MapStore::ApplyLocked(const MessageCounts& message, TrainingSide side, CountChange change) {
  bool changed = false;
  if (message.countsMessage) {
    int32_t& total = On(Live().totals, side);
    const int32_t before = total;
    total = Moved(total, 1, change);
    changed = total != before;
  }
  for (const TokenItem& item : message.tokens) {
    if (!item.token) continue;
    const std::string_view text(item.token.get(), item.token.size());
    auto found = Live().tokens.find(text);
    if (found == Live().tokens.end()) {
      if (change == CountChange::kSubtract) continue;
      found = Live().tokens.emplace(std::string(text), TokenCounts{0, 0, true}).first;
    }
    int32_t& count = On(found->second, side);
    const int32_t before = count;
    // `OccurrencesOn` decides how much this token moves for the message.
    count = Moved(count, OccurrencesOn(message.countedOn, item), change);
    changed = changed || count != before;
    if (change == CountChange::kSubtract && found->second.spamCount == 0 && found->second.hamCount == 0)
      Live().tokens.erase(found);
  }
  return changed;
}

// The check comes before the count, so `applies` stops at `failAppliesAfter`. With 2, the first
// two applies go through and every later one fails with nothing changed. `refused` counts tokens
// without text, and `done` counts every token, refused ones included.
ApplyOutcome MapStore::Apply(const MessageCounts& message) {
  ApplyOutcome outcome;
  if (failAppliesAfter >= 0 && applies >= failAppliesAfter) {
    outcome.status = StoreStatus::kFailed;
    return outcome;
  }
  ++applies;
  {
    std::unique_lock<std::shared_mutex> alone(shared_->mutex);
    outcome.changed = ApplyLocked(message, message.side, message.change);
  }
  for (const TokenItem& item : message.tokens) outcome.refused += item.token ? 0 : 1;
  outcome.done = message.tokens.size();
  return outcome;
}

MessageTotals MapStore::Totals() {
  std::shared_lock<std::shared_mutex> reading(shared_->mutex);
  return Live().totals;
}

// Takes the exclusive lock because the visitor may ask for removal. `erase` returns the next
// entry, so the walk continues without skipping any.
Status MapStore::ForEachToken(const TokenVisitor& visitor) {
  std::unique_lock<std::shared_mutex> alone(shared_->mutex);
  for (auto at = Live().tokens.begin(); at != Live().tokens.end();) {
    if (visitor(at->first, at->second) == TokenVisit::kRemove) {
      at = Live().tokens.erase(at);
    } else {
      ++at;
    }
  }
  return Status::Ok();
}

// A token that is not held is simply ignored.
Status MapStore::RemoveTokens(std::span<const TokenItem> tokens) {
  std::unique_lock<std::shared_mutex> alone(shared_->mutex);
  for (const TokenItem& item : tokens) {
    if (item.token) Live().tokens.erase(std::string(item.token.get(), item.token.size()));
  }
  return Status::Ok();
}

// `*side` is written only when the digest is found.
DigestAnswer MapStore::FindDigest(std::string_view digest, TrainingSide* side) {
  std::shared_lock<std::shared_mutex> reading(shared_->mutex);
  auto found = Live().digests.find(digest);
  if (found == Live().digests.end()) return DigestAnswer::kNotLearned;
  *side = found->second;
  return DigestAnswer::kLearned;
}

// Shares the `applies` budget with `Apply`. Under one lock, the side recorded for the digest and
// the requested action go to `PlanLearning`. Any take-back runs before the add, and
// `countsMessage` is forced on so the message totals move with the tokens. An existing record is
// erased when the plan records none. The result follows the plan's `changed()`, not what
// `ApplyLocked` reported.
LearnResult MapStore::LearnUnit(const MessageCounts& message, LearnAction action, std::string_view digest,
                                Status* failure) {
  if (failAppliesAfter >= 0 && applies >= failAppliesAfter)
    return LearnFailed(failure, Status::IOError("the store fails every unit from here"));
  ++applies;
  {
    std::unique_lock<std::shared_mutex> alone(shared_->mutex);
    auto found = Live().digests.find(digest);
    std::optional<TrainingSide> recorded;
    if (found != Live().digests.end()) recorded = found->second;
    const LearningSteps steps = PlanLearning(action, message.side, recorded);
    MessageCounts whole = message;
    whole.countsMessage = true;
    if (steps.takeBackFrom) ApplyLocked(whole, *steps.takeBackFrom, CountChange::kSubtract);
    if (steps.addTo) ApplyLocked(whole, *steps.addTo, CountChange::kAdd);
    if (steps.record) {
      Live().digests[std::string(digest)] = *steps.record;
    } else if (found != Live().digests.end()) {
      Live().digests.erase(found);
    }
    if (!steps.changed()) return LearnResult::kUnchanged;
  }
  return LearnResult::kChanged;
}

std::optional<int32_t> MapStore::TrainedTokenizer() {
  std::shared_lock<std::shared_mutex> reading(shared_->mutex);
  return Live().tokenizer;
}

Status MapStore::RecordTokenizer(int32_t tokenizer) {
  std::unique_lock<std::shared_mutex> alone(shared_->mutex);
  Live().tokenizer = tokenizer;
  return Status::Ok();
}

// Counted even when nothing was built. The build replaces the held contents as a whole, and every
// handle sharing them sees the result.
Status MapStore::Commit() {
  ++commits;
  std::unique_lock<std::shared_mutex> alone(shared_->mutex);
  if (building_) {
    shared_->contents = std::move(*building_);
    building_.reset();
  }
  return Status::Ok();
}

// The held contents are left untouched, so a later `Open` on this or any sharing handle finds them
// again.
void MapStore::Close() {
  std::unique_lock<std::shared_mutex> alone(shared_->mutex);
  building_.reset();  // a create never committed leaves what is held
}

// Copies everything into a plain `std::map` under a shared lock, so a test can compare it without
// holding the mutex.
std::map<std::string, TokenCounts> MapStore::counts() const {
  std::shared_lock<std::shared_mutex> reading(shared_->mutex);
  return std::map<std::string, TokenCounts>(Live().tokens.begin(), Live().tokens.end());
}

}  // namespace rurizuvod::testing
