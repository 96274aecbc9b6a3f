// The purge rule and its report.
#include "dictionary/dictionary_purge.h"

#include <cmath>

#include "platform/console.h"

namespace rurizuvod {

PurgeVerdict JudgeToken(const TokenCounts& counts, const MessageTotals& totals, const PurgeLimits& limits) {
  PurgeVerdict verdict;
  verdict.byCount = static_cast<int64_t>(counts.hamCount) + counts.spamCount < limits.minimumTokenCount;
  // A zero total would make a rate infinite or not a number, which never
  // counts as "below the significance".
  if (totals.hamMessages != 0 && totals.spamMessages != 0) {
    const float hamTotal = static_cast<float>(totals.hamMessages);
    const float spamTotal = static_cast<float>(totals.spamMessages);
    const float h = std::fabs(static_cast<float>(counts.hamCount) / hamTotal);
    const float s = std::fabs(static_cast<float>(counts.spamCount) / spamTotal);
    const float d = std::fabs(h - s);
    verdict.bySignificance = limits.significance > static_cast<double>(d);
  }
  return verdict;
}

void PrintPurgeCounts(long byCount, long bySignificance, const PurgeLimits& limits) {
  ConsolePrint("Purged %ld items (Total Sum < %ld)\n", byCount, static_cast<long>(limits.minimumTokenCount));
  ConsolePrint("Purged %ld items (Significance < %f)\n", bySignificance, limits.significance);
}

}  // namespace rurizuvod
