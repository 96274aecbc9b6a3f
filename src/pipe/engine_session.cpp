// The engine as the pipe filter uses it: one dictionary, one message.
#include "pipe/engine_session.h"

#include <optional>

#include "hostkit/filter_calls.h"
#include "rurizuvod/filter.h"

namespace rurizuvod::pipe {

PipeScore ScoreWithDictionary(const std::string& dictionary, const std::string& messagePath) {
  PipeScore score;
  FilterSetHostContext(0, nullptr);
  // An empty result means no load was attempted for this name, so the caller gets only the problem
  // text and an empty sp.
  const std::optional<FilterLoadReport> report = hostkit::LoadDictionary(dictionary);
  if (!report) {
    score.problem = "dictionary path too long, or holding </FILENAME>";
    return score;
  }
  const hostkit::LoadStanding standing = hostkit::StandingOf(*report);
  if (standing == hostkit::LoadStanding::kCannotScore) {
    score.problem = "dictionary " + hostkit::DescribeLoad(*report);
    return score;
  }
  // Any standing other than kScores and kCannotScore still lets the engine score; it only adds the
  // warning that main logs.
  if (standing != hostkit::LoadStanding::kScores)
    score.warning = "dictionary " + hostkit::DescribeLoad(*report);
  const std::optional<hostkit::ResultRecord> record = hostkit::ScoreMessage(messagePath);
  if (!record || !record->spamProbability) {
    // With no record, the parenthesis reads "no command"; a cause that is not empty follows after
    // a colon.
    score.problem = "the engine gave no score (" + (record ? record->text : std::string("no command")) + ")" +
                    (record && !record->cause.empty() ? ": " + record->cause : "");
    return score;
  }
  // sp is set only here, so it stays empty on every path that sets problem, and main then passes
  // the message unchanged.
  score.sp = record->spamProbabilityText;
  return score;
}

}  // namespace rurizuvod::pipe
