// The outcome of a dictionary load, from the store's own account of its open.
#include "filterhost/load_outcome.h"

#include <cstdint>
#include <limits>

#include "base/fixed_text.h"
#include "persistence/dictionary_store.h"
#include "persistence/forms/redis/redis_address.h"

namespace rurizuvod {
namespace {

// The public outcome of each thing an open can find.
struct FindingOutcome {
  OpenFinding finding;
  int32_t outcome;
};

// Two findings share an outcome here: kNotOpened and kUnreadable both give FILTER_LOAD_UNREADABLE,
// and kNoTokens gives FILTER_LOAD_REMOTE.
constexpr FindingOutcome kFindingOutcomes[] = {
    {OpenFinding::kNotOpened, FILTER_LOAD_UNREADABLE},  {OpenFinding::kLoaded, FILTER_LOAD_LOADED},
    {OpenFinding::kEmpty, FILTER_LOAD_EMPTY},           {OpenFinding::kFull, FILTER_LOAD_FULL},
    {OpenFinding::kMissing, FILTER_LOAD_MISSING},       {OpenFinding::kUnreadable, FILTER_LOAD_UNREADABLE},
    {OpenFinding::kPartial, FILTER_LOAD_PARTIAL},       {OpenFinding::kNoHeader, FILTER_LOAD_NO_HEADER},
    {OpenFinding::kUnparsable, FILTER_LOAD_UNPARSABLE}, {OpenFinding::kNoTokens, FILTER_LOAD_REMOTE},
};

// A linear search of the table; a finding the table does not list falls back to
// FILTER_LOAD_UNREADABLE rather than to FILTER_LOAD_NONE.
int32_t OutcomeOf(OpenFinding finding) {
  for (const FindingOutcome& entry : kFindingOutcomes) {
    if (entry.finding == finding) return entry.outcome;
  }
  return FILTER_LOAD_UNREADABLE;
}

}  // namespace

// The counts and the path are taken from the dictionary first, so they are filled in even when the
// store was never opened; systemError then stays 0.
LoadOutcome OutcomeOfLoad(const TokenDictionary& dictionary) {
  LoadOutcome outcome;
  outcome.tokens = dictionary.rowsUsed;
  outcome.spamMessages = dictionary.spamMessages;
  outcome.hamMessages = dictionary.hamMessages;
  outcome.dictionary = ReportedPath(dictionary.path);
  if (dictionary.store == nullptr) {
    outcome.outcome = FILTER_LOAD_UNREADABLE;
    outcome.reason = "the dictionary was not opened";
    return outcome;
  }
  // The store's account of its open decides the outcome, the errno and the reason.
  const OpenReport report = dictionary.store->LastOpen();
  outcome.outcome = OutcomeOf(report.finding);
  outcome.systemError = report.systemError;
  outcome.reason = report.reason;
  // A store form counts its tokens itself: nothing is read at load.
  if (report.tokens && StatusOfFinding(report).ok()) {
    // The store's count replaces rowsUsed only when it is present and its finding counts as ok; a
    // count of 3,000,000,000 is reported as 2,147,483,647.
    outcome.tokens = *report.tokens > std::numeric_limits<int32_t>::max()
                         ? std::numeric_limits<int32_t>::max()
                         : static_cast<int32_t>(*report.tokens);
  }
  return outcome;
}

// Numbers are copied as they are; the two texts go through CopyBounded, bounded by the size of
// their report fields.
void FillLoadReport(const LoadOutcome& outcome, FilterLoadReport* report) {
  report->outcome = outcome.outcome;
  report->tokens = outcome.tokens;
  report->spamMessages = outcome.spamMessages;
  report->hamMessages = outcome.hamMessages;
  report->systemError = outcome.systemError;
  CopyBounded(report->reason, sizeof report->reason, outcome.reason);
  CopyBounded(report->dictionary, sizeof report->dictionary, outcome.dictionary);
}

}  // namespace rurizuvod
