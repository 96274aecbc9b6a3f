// The purge rule over single tokens, and its report.
#include "dictionary/dictionary_purge.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/output/console.h"

namespace rurizuvod {
namespace {

struct PurgeCase {
  const char* name;
  int32_t hamCount, spamCount, hamMessages, spamMessages;
  bool purgedByCount, purgedBySignificance;
};

// Default limits: minimum count 2, significance 0.0005.
constexpr PurgeCase kPurgeCases[] = {
    {"sum below minimum", 1, 0, 10, 10, true, false},
    {"sum at minimum", 1, 1, 10, 5, false, false},
    {"negative counts", -5, 6, 10, 10, true, false},
    {"sum does not wrap", 2147483647, 1, 10, 10, false, false},
    {"equal rates", 3, 3, 10, 10, false, true},
    {"rates 0.1 apart", 3, 4, 10, 10, false, false},
    {"thirds equal in single precision", 1, 1, 3, 3, false, true},
    // 1/400 - 1/500 is 0.0005, not below it in double precision but below it in single.
    {"single precision purges", 1, 1, 400, 500, false, true},
    // 13/1000 - 1/80 is 0.0005, just below it in double precision but above it in single.
    {"single precision keeps", 13, 1, 1000, 80, false, false},
    {"no ham trained", 5, 5, 0, 10, false, false},
    {"no messages at all", 0, 0, 0, 0, true, false},
};

TEST(PurgeRuleTest, EachTestOnItsOwn) {
  for (const PurgeCase& c : kPurgeCases) {
    SCOPED_TRACE(c.name);
    const PurgeVerdict verdict = JudgeToken(TokenCounts{c.spamCount, c.hamCount, true},
                                            MessageTotals{c.spamMessages, c.hamMessages}, PurgeLimits());
    EXPECT_EQ(verdict.byCount, c.purgedByCount);
    EXPECT_EQ(verdict.bySignificance, c.purgedBySignificance);
    EXPECT_EQ(verdict.purged(), c.purgedByCount || c.purgedBySignificance);
  }
}

TEST(PurgeRuleTest, ReportNamesTheLimits) {
  ConsoleCapture capture;
  PrintPurgeCounts(3, 7, PurgeLimits{5, 0.25});
  EXPECT_EQ(capture.Take(), "Purged 3 items (Total Sum < 5)\nPurged 7 items (Significance < 0.250000)\n");
}

}  // namespace
}  // namespace rurizuvod
