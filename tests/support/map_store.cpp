// The map-backed store form for tests.
#include "support/map_store.h"

#include <limits>

namespace rurizuvod::testing {
namespace {

int32_t Moved(int32_t count, int32_t by, CountChange change) {
  if (change == CountChange::kAdd) {
    const int64_t sum = static_cast<int64_t>(count) + by;
    return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(sum);
  }
  if (count <= 0 || by <= 0) return count;
  return by >= count ? 0 : count - by;
}

int32_t& On(TokenCounts& counts, TrainingSide side) {
  return side == TrainingSide::kHam ? counts.hamCount : counts.spamCount;
}

int32_t& On(MessageTotals& totals, TrainingSide side) {
  return side == TrainingSide::kHam ? totals.hamMessages : totals.spamMessages;
}

}  // namespace

const StoreTraits MapStore::kTraits = {
    .name = "map", .holdsIndex = false, .digestRecord = true, .tokenizerRecord = true};

StoreStatus MapStore::Open(OpenMode mode) {
  {
    std::unique_lock<std::shared_mutex> alone(mutex_);
    if (mode == OpenMode::kCreate) {
      tokens_.clear();
      digests_.clear();
      totals_ = MessageTotals{};
      tokenizer_.reset();
    }
  }
  MirrorTotals();
  return StoreStatus::kDone;
}

bool MapStore::Lookup(std::span<const TokenItem> tokens, std::span<TokenCounts> counts,
                      MessageTotals* totals) {
  ++lookups;
  if (failLookups) return false;
  std::shared_lock<std::shared_mutex> reading(mutex_);
  const std::size_t n = tokens.size() < counts.size() ? tokens.size() : counts.size();
  for (std::size_t i = 0; i < n; ++i) {
    counts[i] = TokenCounts{};
    if (!tokens[i].token) continue;
    auto found = tokens_.find(std::string_view(tokens[i].token.get(), tokens[i].token.size()));
    if (found != tokens_.end()) counts[i] = found->second;
  }
  *totals = totals_;
  return true;
}

bool MapStore::ApplyLocked(const MessageCounts& message, TrainingSide side, CountChange change) {
  bool changed = false;
  if (message.countsMessage) {
    int32_t& total = On(totals_, side);
    const int32_t before = total;
    total = Moved(total, 1, change);
    changed = total != before;
  }
  for (const TokenItem& item : message.tokens) {
    if (!item.token) continue;
    const std::string_view text(item.token.get(), item.token.size());
    auto found = tokens_.find(text);
    if (found == tokens_.end()) {
      if (change == CountChange::kSubtract) continue;
      found = tokens_.emplace(std::string(text), TokenCounts{0, 0, true}).first;
    }
    int32_t& count = On(found->second, side);
    const int32_t before = count;
    count = Moved(count, OccurrencesOn(message.countedOn, item), change);
    changed = changed || count != before;
    if (change == CountChange::kSubtract && found->second.spamCount == 0 && found->second.hamCount == 0)
      tokens_.erase(found);
  }
  return changed;
}

ApplyOutcome MapStore::Apply(const MessageCounts& message) {
  ApplyOutcome outcome;
  if (failAppliesAfter >= 0 && applies >= failAppliesAfter) {
    outcome.status = StoreStatus::kFailed;
    return outcome;
  }
  ++applies;
  {
    std::unique_lock<std::shared_mutex> alone(mutex_);
    outcome.changed = ApplyLocked(message, message.side, message.change);
  }
  for (const TokenItem& item : message.tokens) outcome.refused += item.token ? 0 : 1;
  outcome.done = message.tokens.size();
  MirrorTotals();
  return outcome;
}

MessageTotals MapStore::Totals() {
  std::shared_lock<std::shared_mutex> reading(mutex_);
  return totals_;
}

StoreStatus MapStore::ForEachToken(const TokenVisitor& visitor) {
  std::unique_lock<std::shared_mutex> alone(mutex_);
  for (auto at = tokens_.begin(); at != tokens_.end();) {
    if (visitor(at->first, at->second) == TokenVisit::kRemove) {
      at = tokens_.erase(at);
    } else {
      ++at;
    }
  }
  return StoreStatus::kDone;
}

StoreStatus MapStore::RemoveTokens(std::span<const TokenItem> tokens) {
  std::unique_lock<std::shared_mutex> alone(mutex_);
  for (const TokenItem& item : tokens) {
    if (item.token) tokens_.erase(std::string(item.token.get(), item.token.size()));
  }
  return StoreStatus::kDone;
}

DigestAnswer MapStore::FindDigest(std::string_view digest, TrainingSide* side) {
  std::shared_lock<std::shared_mutex> reading(mutex_);
  auto found = digests_.find(digest);
  if (found == digests_.end()) return DigestAnswer::kNotLearned;
  *side = found->second;
  return DigestAnswer::kLearned;
}

LearnResult MapStore::Learn(const MessageCounts& message, LearnAction action, std::string_view digest) {
  ++applies;
  {
    std::unique_lock<std::shared_mutex> alone(mutex_);
    auto found = digests_.find(digest);
    std::optional<TrainingSide> recorded;
    if (found != digests_.end()) recorded = found->second;
    const LearningSteps steps = PlanLearning(action, message.side, recorded);
    MessageCounts whole = message;
    whole.countsMessage = true;
    if (steps.takeBackFrom) ApplyLocked(whole, *steps.takeBackFrom, CountChange::kSubtract);
    if (steps.addTo) ApplyLocked(whole, *steps.addTo, CountChange::kAdd);
    if (steps.record) {
      digests_[std::string(digest)] = *steps.record;
    } else if (found != digests_.end()) {
      digests_.erase(found);
    }
    if (!steps.changed()) return LearnResult::kUnchanged;
  }
  MirrorTotals();
  return LearnResult::kChanged;
}

std::optional<int32_t> MapStore::TrainedTokenizer() {
  std::shared_lock<std::shared_mutex> reading(mutex_);
  return tokenizer_;
}

StoreStatus MapStore::RecordTokenizer(int32_t tokenizer) {
  std::unique_lock<std::shared_mutex> alone(mutex_);
  tokenizer_ = tokenizer;
  return StoreStatus::kDone;
}

StoreStatus MapStore::Commit() {
  ++commits;
  return StoreStatus::kDone;
}

void MapStore::Close() {}

std::map<std::string, TokenCounts> MapStore::counts() const {
  std::shared_lock<std::shared_mutex> reading(mutex_);
  return std::map<std::string, TokenCounts>(tokens_.begin(), tokens_.end());
}

void MapStore::MirrorTotals() {
  const MessageTotals totals = Totals();
  dictionary_.spamMessages = totals.spamMessages;
  dictionary_.hamMessages = totals.hamMessages;
}

}  // namespace rurizuvod::testing
