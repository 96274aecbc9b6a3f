// Adding and looking up tokens, and the full-table edge with its cleanse.
#include "training/token_adding.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/fixed_text.h"
#include "config/filter_settings.h"
#include "dictionary/token_index.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

// Builds an item with state 1; a null text leaves the token unset, which AddToken refuses with 0,
// as the first test checks.
TokenItem Item(const char* text, int32_t ham, int32_t spam) {
  TokenItem item;
  if (text != nullptr) item.token = CopyTokenText(text);
  item.hamCount = ham;
  item.spamCount = spam;
  item.state = 1;
  return item;
}

class TokenDictionaryTest : public ::testing::Test {
 protected:
  // Settings and the dictionary are shared by every test, so each test starts from default
  // settings and an empty table.
  void SetUp() override {
    Settings() = FilterSettings();
    ClearDictionary(dictionary_);
  }
  TokenDictionary& dictionary_ = Dictionary();
};

TEST_F(TokenDictionaryTest, AddsOnTheTrainingSideAndLooksUp) {
  dictionary_.trainingSide = TrainingSide::kSpam;
  // Only the count on the training side is taken: spam 2 then 3 make spamCount 5, and the ham 9s
  // are ignored here, as the spam 9s are once the side is ham.
  EXPECT_EQ(AddToken(dictionary_, Item("offer", 9, 2)), 1);
  EXPECT_EQ(AddToken(dictionary_, Item("offer", 9, 3)), 1);
  dictionary_.trainingSide = TrainingSide::kHam;
  EXPECT_EQ(AddToken(dictionary_, Item("offer", 4, 9)), 1);
  EXPECT_EQ(AddToken(dictionary_, Item("Z", 1, 9)), 1);  // takes a row through the root
  EXPECT_EQ(AddToken(dictionary_, Item(nullptr, 1, 1)), 0);

  // Two rows: "offer" and "Z"; the null item took none.
  ASSERT_EQ(dictionary_.rowsUsed, 2);
  const TokenEntry& offer = dictionary_.entries[0];
  EXPECT_STREQ(offer.token, "offer");
  EXPECT_EQ(offer.spamCount, 5);
  EXPECT_EQ(offer.hamCount, 4);
  EXPECT_EQ(offer.state, 1);
  EXPECT_EQ(dictionary_.entries[1].hamCount, 1);
  EXPECT_EQ(dictionary_.entries[1].spamCount, 0);
  EXPECT_EQ(FindTokenRow(dictionary_.index, "Z"), 1);
  EXPECT_EQ(dictionary_.index.nodes.size(), 1u);

  // A purged row still answers and still takes counts.
  dictionary_.entries[0].state = 0;
  // LookupToken overwrites the probe's 77s with the stored counts and answers 1 even though the
  // row's state is 0.
  TokenItem probe = Item("offer", 77, 77);
  EXPECT_EQ(LookupToken(dictionary_, probe), 1);
  EXPECT_EQ(probe.hamCount, 4);
  EXPECT_EQ(probe.spamCount, 5);
  EXPECT_EQ(AddToken(dictionary_, Item("offer", 1, 0)), 1);
  EXPECT_EQ(dictionary_.entries[0].hamCount, 5);

  // A miss answers 0 and zeroes the item's counts rather than leaving the 3s.
  TokenItem absent = Item("absent", 3, 3);
  EXPECT_EQ(LookupToken(dictionary_, absent), 0);
  EXPECT_EQ(absent.hamCount, 0);
  EXPECT_EQ(absent.spamCount, 0);
}

TEST_F(TokenDictionaryTest, AddsAListInOrder) {
  auto list = std::make_unique<TokenList>();
  const char* texts[] = {"gamma", "alpha", "gamma", "beta"};
  // Repeated texts merge into one row, so "gamma" ends with 2 + 2 = 4 and rows keep first-seen
  // order: gamma, alpha, beta.
  for (const char* text : texts) list->items[list->itemCount++] = Item(text, 0, 2);
  list->items[list->itemCount] = Item("beyond", 0, 2);  // past itemCount: not added
  dictionary_.trainingSide = TrainingSide::kSpam;
  EXPECT_EQ(AddTokenList(*list, dictionary_), 1);
  ASSERT_EQ(dictionary_.rowsUsed, 3);
  EXPECT_STREQ(dictionary_.entries[0].token, "gamma");
  EXPECT_EQ(dictionary_.entries[0].spamCount, 4);
  EXPECT_STREQ(dictionary_.entries[1].token, "alpha");
  EXPECT_STREQ(dictionary_.entries[2].token, "beta");
}

TEST_F(TokenDictionaryTest, CountsStopAtTheInt32Limit) {
  dictionary_.trainingSide = TrainingSide::kSpam;
  // 2147483000 + 2000 would pass INT32_MAX (2147483647), so the stored count stops at that limit
  // instead of wrapping.
  AddToken(dictionary_, Item("huge", 0, 2147483000));
  AddToken(dictionary_, Item("huge", 0, 2000));
  EXPECT_EQ(dictionary_.entries[0].spamCount, 2147483647);
}

// Fills the table to `rows` rows of spam count `spam`, saved beside `folder`.
void FillTable(TokenDictionary& dictionary, int32_t rows, int32_t spam) {
  dictionary.trainingSide = TrainingSide::kSpam;
  for (int32_t i = 0; i < rows; ++i) {
    // ScrambledToken gives a distinct text for each i, so every call takes a new row.
    ASSERT_EQ(AddToken(dictionary, Item(testing::ScrambledToken(static_cast<uint32_t>(i)).c_str(), 0, spam)),
              1);
  }
  ASSERT_EQ(dictionary.rowsUsed, rows);
}

TEST_F(TokenDictionaryTest, FullTableIsCleansedBeforeAnythingElse) {
  testing::TempDir folder;
  StoreDictionaryPath(dictionary_, folder.File("full.tab").c_str());
  FillTable(dictionary_, 199998, 1);  // every row fails the count test

  ConsoleCapture capture;
  // With 199998 rows the table still has room for one more row, 199999 in all, and nothing is
  // printed.
  EXPECT_EQ(AddToken(dictionary_, Item("edge", 0, 1)), 1);
  EXPECT_EQ(dictionary_.rowsUsed, 199999);
  EXPECT_STREQ(dictionary_.entries[199998].token, "edge");
  EXPECT_EQ(capture.Take(), "");

  // Even a token already in the table waits for the cleanse, which purges
  // everything, so it comes back as the only row.
  EXPECT_EQ(AddToken(dictionary_, Item("edge", 0, 5)), 1);
  std::string out = capture.Take();
  EXPECT_EQ(out.rfind("*Clensing Dictionary\n"
                      "Purged 199999 items (Total Sum < 2)\n"
                      "Purged 0 items (Significance < 0.000500)\n"
                      "Releasing Dictionary...\n"
                      "Element: Z\n",
                      0),
            0u);
  EXPECT_NE(out.find("Dictionary Released.\nLoading Dictionary...\n"), std::string::npos);
  EXPECT_NE(out.find("Dictionary Size: 0 tokens\n\nDictionary Loaded.\n"), std::string::npos);
  ASSERT_EQ(dictionary_.rowsUsed, 1);
  EXPECT_STREQ(dictionary_.entries[0].token, "edge");
  EXPECT_EQ(dictionary_.entries[0].spamCount, 5);
  // A cleanse that freed rows leaves cleanseCount at 0, so a later full table is cleansed again.
  EXPECT_EQ(dictionary_.cleanseCount, 0);
  // The cleanse saved the emptied table, leaving just the header line.
  EXPECT_EQ(testing::ReadFile(folder.File("full.tab")), "Token\t0\t0\r\n");
}

TEST_F(TokenDictionaryTest, ItemIsDroppedWhenTheCleanseFreesNothing) {
  testing::TempDir folder;
  StoreDictionaryPath(dictionary_, folder.File("full.tab").c_str());
  // Each row has sum 2 and so survives the count purge; with no ham total none falls to the
  // significance test either.
  FillTable(dictionary_, 199999, 2);  // all pass the count test; no ham total

  ConsoleCapture capture;
  // Nothing was freed, so the new token is dropped and AddToken answers 0.
  EXPECT_EQ(AddToken(dictionary_, Item("newcomer", 0, 3)), 0);
  std::string out = capture.Take();
  // rfind at position 0 checks that the output starts with this text.
  EXPECT_EQ(out.rfind("*Clensing Dictionary\nPurged 0 items (Total Sum < 2)\n", 0), 0u);
  EXPECT_NE(out.find("Dictionary Size: 199999 tokens\n"), std::string::npos);
  EXPECT_EQ(dictionary_.rowsUsed, 199999);
  EXPECT_EQ(FindTokenRow(dictionary_.index, "newcomer"), -1);
  // The rows come back in their saved order.
  EXPECT_EQ(FindTokenRow(dictionary_.index, testing::ScrambledToken(199998).c_str()), 199998);
}

TEST_F(TokenDictionaryTest, CleanseLimitStopsTheCleanse) {
  // A limit of 0 stops the cleanse after the leading "*": no purge, no reload, and the token is
  // dropped.
  Settings().cleanseLimit = 0;
  FillTable(dictionary_, 199999, 1);
  ConsoleCapture capture;
  EXPECT_EQ(AddToken(dictionary_, Item("late", 0, 1)), 0);
  EXPECT_EQ(capture.Take(), "*");
  EXPECT_EQ(dictionary_.rowsUsed, 199999);
}

}  // namespace
}  // namespace rurizuvod
