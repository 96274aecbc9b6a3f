// Calls into the filter library through its C entry points.
#include "hostkit/filter_calls.h"

#include <cstdint>

#include "hostkit/command_text.h"

namespace rurizuvod::hostkit {
namespace {

// The result buffers of every call here use this size, and it also bounds the length accepted back
// from FilterCommand.
constexpr int32_t kResultSize = 1024;  // what the entry points require
constexpr int32_t kCauseSize = 256;    // what the header suggests for FilterScoreFailure

struct OutcomeEntry {
  int32_t outcome;
  const char* name;
  LoadStanding standing;
};

// Each outcome's log name and the standing it leaves a host in.
constexpr OutcomeEntry kOutcomes[] = {
    {FILTER_LOAD_NONE, "nothing loaded", LoadStanding::kCannotScore},
    {FILTER_LOAD_LOADED, "loaded", LoadStanding::kScores},
    {FILTER_LOAD_EMPTY, "empty", LoadStanding::kScoresButSaySo},
    {FILTER_LOAD_FULL, "token table full", LoadStanding::kScoresButSaySo},
    {FILTER_LOAD_NO_HEADER, "unparsable, read anyway", LoadStanding::kScoresButSaySo},
    {FILTER_LOAD_MISSING, "missing", LoadStanding::kCannotScore},
    {FILTER_LOAD_UNREADABLE, "unreadable", LoadStanding::kCannotScore},
    {FILTER_LOAD_UNPARSABLE, "unparsable", LoadStanding::kCannotScore},
    {FILTER_LOAD_PARTIAL, "read only in part", LoadStanding::kCannotScore},
    {FILTER_LOAD_REMOTE, "remote service, nothing read", LoadStanding::kCannotScore},
    {FILTER_LOAD_KEPT, "not taken", LoadStanding::kScoresWithTheOldOne},
};

// Gives nullptr for an outcome the table does not list; callers then use "unknown outcome" and
// kCannotScore.
const OutcomeEntry* EntryOf(int32_t outcome) {
  for (const OutcomeEntry& entry : kOutcomes) {
    if (entry.outcome == outcome) return &entry;
  }
  return nullptr;
}

const char* NameOf(int32_t outcome) {
  const OutcomeEntry* entry = EntryOf(outcome);
  return entry != nullptr ? entry->name : "unknown outcome";
}

}  // namespace

// Gives none only when no command can be built, and then the engine is not called. The printed
// result is thrown away, since the outcome is asked for instead.
std::optional<FilterLoadReport> LoadDictionary(std::string_view dictionary) {
  const std::optional<std::string> command = LoadCommand(dictionary);
  if (!command) return std::nullopt;
  char result[kResultSize] = "";
  int32_t length = 0;
  FilterLoad(command->c_str(), 0, result, &length);
  FilterLoadReport report{};
  // When FilterLoadOutcome does not answer with 1, a value-initialised report (zero numbers, empty
  // texts) is given instead of a half-filled one.
  if (FilterLoadOutcome(&report) != 1) report = FilterLoadReport{};
  return report;
}

std::optional<ResultRecord> ScoreMessage(std::string_view message, std::string_view envelope) {
  const std::optional<std::string> command = ScoreCommand(message, envelope);
  if (!command) return std::nullopt;
  char result[kResultSize] = "";
  int32_t length = 0;
  FilterCommand(command->c_str(), 0, result, &length);
  // A reported length that is negative or 1024 or more is treated as 0, so the view never reaches
  // past the buffer and the record reads as empty.
  if (length < 0 || length >= kResultSize) length = 0;
  ResultRecord record = ReadResultRecord(std::string_view(result, static_cast<std::size_t>(length)));
  // The cause is asked for only when there is no spam probability, and it is kept only when
  // FilterScoreFailure answers 1.
  if (!record.spamProbability) {
    char cause[kCauseSize] = "";
    if (FilterScoreFailure(cause, kCauseSize) == 1) record.cause = cause;
  }
  return record;
}

void UnloadDictionary() {
  char result[kResultSize] = "";
  int32_t length = 0;
  // Unloading takes the empty command; the result text is not read.
  FilterUnload("", 0, result, &length);
}

// An outcome not in the table counts as kCannotScore.
LoadStanding StandingOf(const FilterLoadReport& report) {
  const OutcomeEntry* entry = EntryOf(report.outcome);
  return entry != nullptr ? entry->standing : LoadStanding::kCannotScore;
}

// kScores, kScoresButSaySo and kScoresWithTheOldOne all count as read.
bool LoadReadDictionary(const FilterLoadReport& report) {
  return StandingOf(report) != LoadStanding::kCannotScore;
}

// For example, "d.txt: empty, 0 tokens", "d.txt: missing (no such file), 0 tokens", or, for
// FILTER_LOAD_KEPT, "d.txt: not taken, still scoring with 500 tokens".
std::string DescribeLoad(const FilterLoadReport& report) {
  std::string line = report.dictionary;
  line += ": ";
  line += NameOf(report.outcome);
  if (report.reason[0] != '\0') line.append(" (").append(report.reason).append(")");
  // A dictionary not taken leaves the one loaded before in use.
  line += report.outcome == FILTER_LOAD_KEPT ? ", still scoring with " : ", ";
  line += std::to_string(report.tokens) + " tokens";
  return line;
}

}  // namespace rurizuvod::hostkit
