// Syslog lines for dictionary loads.
#include "milter/load_log.h"

#include <syslog.h>

#include <string>

#include "hostkit/filter_calls.h"
#include "programkit/program_log.h"

namespace rurizuvod::milter {

namespace {

struct StandingPriority {
  hostkit::LoadStanding standing;
  int priority;
};

// Maps each standing to the syslog priority its line is written at.
constexpr StandingPriority kPriorities[] = {
    {hostkit::LoadStanding::kScores, LOG_INFO},
    {hostkit::LoadStanding::kScoresButSaySo, LOG_WARNING},
    {hostkit::LoadStanding::kScoresWithTheOldOne, LOG_ERR},
    {hostkit::LoadStanding::kCannotScore, LOG_ERR},
};

}  // namespace

int LoadPriority(const FilterLoadReport& report) {
  const hostkit::LoadStanding standing = hostkit::StandingOf(report);
  for (const StandingPriority& entry : kPriorities) {
    if (entry.standing == standing) return entry.priority;
  }
  // A standing with no row in the table is logged as an error.
  return LOG_ERR;
}

void LogLoad(const char* what, const FilterLoadReport& report) {
  // The load description is passed as a %s argument, so a "%" in a dictionary path is never read
  // as a format directive.
  programkit::Say(LoadPriority(report), "%s: %s", what, hostkit::DescribeLoad(report).c_str());
}

}  // namespace rurizuvod::milter
