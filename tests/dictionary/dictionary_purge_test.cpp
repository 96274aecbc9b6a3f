// Both purge passes over single rows.
#include "dictionary/dictionary_purge.h"

#include <gtest/gtest.h>

#include <string>

#include "dictionary/token_index.h"
#include "platform/console.h"

namespace rurizuvod {
namespace {

struct PurgeCase {
  const char* name;
  int32_t hamCount, spamCount, hamMessages, spamMessages;
  int32_t stateBefore;
  bool purgedByCount, purgedBySignificance;
};

// Default limits: minimum count 2, significance 0.0005.
constexpr PurgeCase kPurgeCases[] = {
    {"sum below minimum", 1, 0, 10, 10, 1, true, false},
    {"sum at minimum", 1, 1, 10, 5, 1, false, false},
    {"already purged counts again", 0, 1, 10, 10, 0, true, false},
    {"negative counts", -5, 6, 10, 10, 1, true, false},
    {"sum does not wrap", 2147483647, 1, 10, 10, 1, false, false},
    {"equal rates", 3, 3, 10, 10, 1, false, true},
    {"rates 0.1 apart", 3, 4, 10, 10, 1, false, false},
    {"thirds equal in single precision", 1, 1, 3, 3, 1, false, true},
    // 1/400 - 1/500 is 0.0005, not below it in double precision but below it in single.
    {"single precision purges", 1, 1, 400, 500, 1, false, true},
    // 13/1000 - 1/80 is 0.0005, just below it in double precision but above it in single.
    {"single precision keeps", 13, 1, 1000, 80, 1, false, false},
    {"no ham trained", 5, 5, 0, 10, 1, false, false},
    {"no messages at all", 0, 0, 0, 0, 1, true, false},
};

TEST(PurgeDictionaryTest, BothPassesCountAndMarkRows) {
  for (const PurgeCase& c : kPurgeCases) {
    SCOPED_TRACE(c.name);
    TokenDictionary& dictionary = Dictionary();
    ClearDictionary(dictionary);
    dictionary.hamMessages = c.hamMessages;
    dictionary.spamMessages = c.spamMessages;
    dictionary.entries[0].token = "token";
    dictionary.entries[0].hamCount = c.hamCount;
    dictionary.entries[0].spamCount = c.spamCount;
    dictionary.entries[0].state = c.stateBefore;
    dictionary.rowsUsed = 1;

    ConsoleCapture capture;
    EXPECT_EQ(PurgeDictionary(dictionary, PurgeLimits()), 1);
    std::string expected =
        "Purged " + std::to_string(c.purgedByCount ? 1 : 0) + " items (Total Sum < 2)\nPurged " +
        std::to_string(c.purgedBySignificance ? 1 : 0) + " items (Significance < 0.000500)\n";
    EXPECT_EQ(capture.Take(), expected);
    bool keptBefore = c.stateBefore == 1;
    EXPECT_EQ(dictionary.entries[0].state, keptBefore && !c.purgedByCount && !c.purgedBySignificance ? 1 : 0);
    EXPECT_EQ(dictionary.rowsUsed, 1);  // nothing is freed or renumbered
  }
}

}  // namespace
}  // namespace rurizuvod
