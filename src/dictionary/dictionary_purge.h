// The purge rule: which tokens carry too little information to keep, and the
// lines a purge prints.
//
// Contract: a purge only marks tokens; in the table, rows disappear for good
// when the dictionary is saved (only rows in use are written) and loaded
// again. The purge over a store (training/dictionary_cleanse.h) visits every
// token with JudgeToken and prints PrintPurgeCounts.
#pragma once

#include <cmath>
#include <cstdint>

#include "dictionary/token_counts.h"

namespace rurizuvod {

// The two tests a token must pass to stay.
struct PurgeLimits {
  int32_t minimumTokenCount = 2;  // ham + spam count below this purges the token
  double significance = 0.0005;   // spam and ham rates closer than this purge it
};

// Which tests a token fails.
struct PurgeVerdict {
  bool byCount = false;
  bool bySignificance = false;
  bool purged() const { return byCount || bySignificance; }
};

// By total count (below minimumTokenCount, summed without wrapping) and by
// significance: spam and ham rates closer than the limit, compared in single
// precision, so that equal rates such as 1/3 and 1/3 differ by exactly 0.
// No token fails the significance test while either total is 0.
// Inline: a purge asks it once per token.
inline PurgeVerdict JudgeToken(const TokenCounts& counts, const MessageTotals& totals,
                               const PurgeLimits& limits) {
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

// "Purged %ld items (Total Sum < %ld)" and "Purged %ld items (Significance < %f)".
void PrintPurgeCounts(long byCount, long bySignificance, const PurgeLimits& limits);

}  // namespace rurizuvod
