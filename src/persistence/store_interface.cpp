// What every form shares: the learning rules of the digest record, and the
// answers of a form that keeps no such record or does no better itself.
#include "persistence/store_interface.h"

namespace rurizuvod {
namespace {

// Any side other than kSpam maps to kSpam.
TrainingSide OtherSide(TrainingSide side) {
  return side == TrainingSide::kSpam ? TrainingSide::kHam : TrainingSide::kSpam;
}

}  // namespace

// Worked cases with side spam: recorded ham gives take back ham, add spam, record spam; recorded
// spam gives only record spam. For an unlearn, recorded spam gives take back spam and no record;
// recorded ham or none gives nothing and keeps the record as it was.
LearningSteps PlanLearning(LearnAction action, TrainingSide side, std::optional<TrainingSide> recorded) {
  LearningSteps steps;
  if (action == LearnAction::kLearn) {
    steps.record = side;
    if (recorded == side) return steps;  // learned on this side already
    if (recorded == OtherSide(side)) steps.takeBackFrom = recorded;
    steps.addTo = side;
    return steps;
  }
  // With no record, recorded differs from side, so record stays empty and nothing changes.
  if (recorded != side) {  // never learned, or learned on the other side: that stays
    steps.record = recorded;
    return steps;
  }
  steps.takeBackFrom = side;
  return steps;
}

// kNotOpened, kUnreadable and kPartial fall through to IOError, as would any other value.
Status StatusOfFinding(const OpenReport& report) {
  switch (report.finding) {
    case OpenFinding::kLoaded:
    case OpenFinding::kEmpty:
    case OpenFinding::kFull:
    case OpenFinding::kNoTokens:
      return Status::Ok();
    case OpenFinding::kMissing:
      return Status::NotFound(report.reason);
    case OpenFinding::kNoHeader:
    case OpenFinding::kUnparsable:
      return Status::Corruption(report.reason);
    case OpenFinding::kNotOpened:
    case OpenFinding::kUnreadable:
    case OpenFinding::kPartial:
      break;
  }
  return Status::IOError(report.reason);
}

// Each Apply replaces the outcome, so changed is carried over by hand. The loop stops at the first
// outcome that is not kDone and leaves later messages unapplied. An empty span gives kDone with
// nothing changed.
ApplyOutcome DictionaryStore::ApplyBatch(std::span<const MessageCounts> messages) {
  ApplyOutcome outcome;
  for (const MessageCounts& message : messages) {
    const bool changed = outcome.changed;
    outcome = Apply(message);
    outcome.changed = outcome.changed || changed;
    if (outcome.status != StoreStatus::kDone) break;
  }
  return outcome;
}

LearnResult LearnIntoRecord(const MessageCounts& message, LearnAction action, std::string_view digest,
                            LearnedRecord& record,
                            const std::function<ApplyOutcome(const MessageCounts&)>& apply, Status* failure) {
  const std::string key(digest);
  const auto held = record.find(key);
  const std::optional<TrainingSide> recorded =
      held == record.end() ? std::nullopt : std::optional<TrainingSide>(held->second);
  const LearningSteps steps = PlanLearning(action, message.side, recorded);
  // A copy with countsMessage forced true, so each step also moves its side's message total.
  MessageCounts whole = message;
  whole.countsMessage = true;
  // The take-back runs before the add, both with the same tokens; an empty step is skipped.
  for (const auto& [side, change] :
       {std::pair{steps.takeBackFrom, CountChange::kSubtract}, std::pair{steps.addTo, CountChange::kAdd}}) {
    if (!side) continue;
    whole.side = *side;
    whole.change = change;
    const ApplyOutcome outcome = apply(whole);
    // Only kFailed ends the learn here, before the record is touched.
    if (outcome.status == StoreStatus::kFailed) return LearnFailed(failure, outcome.failure);
  }
  // Only the record update can throw here; std::bad_alloc becomes kFailed with an out-of-memory
  // status.
  try {
    if (steps.record) {
      record[key] = *steps.record;
    } else if (held != record.end()) {
      record.erase(held);
    }
  } catch (const std::bad_alloc&) {
    return LearnFailed(failure, Status::OutOfMemory("out of memory while training"));
  }
  // Reports kChanged whenever a step was planned, whatever the apply outcomes said about moved
  // counts.
  return steps.changed() ? LearnResult::kChanged : LearnResult::kUnchanged;
}

DigestAnswer DictionaryStore::FindDigest(std::string_view, TrainingSide*) { return DigestAnswer::kNoRecord; }

// With the base FindDigest, the first digest already answers kNoRecord, so the loop stops with
// which at 0. An empty list gives kNotLearned and also sets which to 0.
DigestAnswer DictionaryStore::FindAnyDigest(std::span<const std::string_view> digests, TrainingSide* side,
                                            std::size_t* which) {
  DigestAnswer answer = DigestAnswer::kNotLearned;
  for (std::size_t i = 0; i < digests.size(); ++i) {
    answer = FindDigest(digests[i], side);
    if (answer != DigestAnswer::kNotLearned) {
      *which = i;
      return answer;
    }
  }
  *which = 0;
  return answer;
}

// failure must not be null; Learn always passes its own Status.
LearnResult LearnFailed(Status* failure, Status why) {
  *failure = std::move(why);
  return LearnResult::kFailed;
}

// Learn moves the untouched Status into its caller's failure alongside kNoRecord.
LearnResult DictionaryStore::LearnUnit(const MessageCounts&, LearnAction, std::string_view, Status*) {
  return LearnResult::kNoRecord;
}

std::optional<int32_t> DictionaryStore::TrainedTokenizer() { return std::nullopt; }

Status DictionaryStore::RecordTokenizer(int32_t) { return Status::Ok(); }

bool DictionaryStore::Present() { return true; }

std::optional<uint64_t> DictionaryStore::SizeOnDisk() const { return std::nullopt; }

// traits_.name must be a non-null C string, since it is appended to a std::string.
Status DictionaryStore::Compact(uint64_t*, uint64_t*) {
  return Status::NotSupported(std::string("the ") + traits_.name + " form is not compacted");
}

Status DictionaryStore::Check(CheckReport*) {
  return Status::NotSupported(std::string("the ") + traits_.name + " form is not checked");
}

Status DictionaryStore::Expire(const ExpiryPolicy&, ExpiryReport*) {
  return Status::NotSupported(std::string("the ") + traits_.name + " form keeps no ages");
}

}  // namespace rurizuvod
