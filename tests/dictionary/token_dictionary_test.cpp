// Clearing the dictionary empties every row written since the last clear,
// also rows beyond a later, smaller load.
#include "dictionary/token_dictionary.h"

#include <gtest/gtest.h>

#include <memory>

#include "dictionary/token_index.h"

namespace rurizuvod {
namespace {

void Fill(TokenDictionary& dictionary, int rows) {
  for (int row = 0; row < rows; ++row) {
    TokenEntry& entry = dictionary.entries[dictionary.rowsUsed++];
    entry.token = "text";
    entry.hamCount = 3;
    entry.spamCount = 4;
    entry.state = 1;
  }
}

TEST(TokenDictionaryClear, EmptiesEveryRowWrittenSinceTheLastClear) {
  struct Case {
    const char* name;
    int before;  // rows filled before a reset
    int after;   // rows filled after it
  };
  const Case cases[] = {{"larger load first", 5, 2}, {"smaller load first", 2, 5}, {"no reset rows", 0, 3}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto dictionary = std::make_unique<TokenDictionary>();
    ClearDictionary(*dictionary);
    Fill(*dictionary, test.before);
    ResetDictionary(*dictionary);
    Fill(*dictionary, test.after);
    ClearDictionary(*dictionary);
    EXPECT_EQ(dictionary->rowsUsed, 0);
    for (int row = 0; row < 6; ++row) {
      const TokenEntry& entry = dictionary->entries[row];
      EXPECT_EQ(entry.token, nullptr) << row;
      EXPECT_EQ(entry.hamCount + entry.spamCount + entry.state, 0) << row;
    }
  }
}

}  // namespace
}  // namespace rurizuvod
