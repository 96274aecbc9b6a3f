// The cleanse works on the dictionary it is given and on no other, and purges
// with the limits the settings hold.
#include "training/dictionary_cleanse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/filter_settings.h"
#include "dictionary/token_dictionary.h"
#include "dictionary/token_index.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/test_support.h"
#include "training/token_adding.h"

namespace rurizuvod {
namespace {

TokenItem Item(const std::string& text, int32_t spam) {
  TokenItem item;
  item.token = CopyTokenText(text.c_str());
  item.spamCount = spam;
  item.state = 1;
  return item;
}

TEST(DictionaryCleanseTest, AFullHeapTableIsCleansedInPlaceAndTheProcessWideOneIsLeftAlone) {
  Settings() = FilterSettings();
  testing::TempDir folder;
  const std::string globalPath = folder.File("global.tab");
  TokenDictionary& global = Dictionary();
  ClearDictionary(global);
  StoreDictionaryPath(global, globalPath.c_str());
  ASSERT_EQ(AddToken(global, Item("resident", 4)), 1);
  global.loaded = 1;

  auto own = std::make_unique<TokenDictionary>();
  ClearDictionary(*own);
  const std::string ownPath = folder.File("own.tab");
  StoreDictionaryPath(*own, ownPath.c_str());
  // Row 0 passes the purge, the other 199,998 rows fail the count test.
  for (int32_t i = 0; i < kDictionaryRows - 1; ++i) {
    ASSERT_EQ(AddToken(*own, Item(testing::ScrambledToken(static_cast<uint32_t>(i)), i == 0 ? 5 : 1)), 1);
  }

  ConsoleCapture capture;
  EXPECT_EQ(AddToken(*own, Item("edge", 3)), 1);  // the full table is cleansed first
  EXPECT_NE(capture.Take().find("*Clensing Dictionary\n"), std::string::npos);

  ASSERT_EQ(own->rowsUsed, 2);
  EXPECT_STREQ(own->entries[0].token, testing::ScrambledToken(0).c_str());
  EXPECT_EQ(own->entries[0].spamCount, 5);
  EXPECT_STREQ(own->entries[1].token, "edge");
  EXPECT_EQ(FindTokenRow(own->index, "edge"), 1);
  EXPECT_STREQ(own->path, ownPath.c_str());
  EXPECT_EQ(own->loaded, 1);
  EXPECT_EQ(testing::ReadFile(ownPath), "Token\t0\t0\r\n" + testing::ScrambledToken(0) + "\t5\t0\r\n");

  ASSERT_EQ(global.rowsUsed, 1);
  EXPECT_STREQ(global.entries[0].token, "resident");
  EXPECT_EQ(FindTokenRow(global.index, "resident"), 0);
  EXPECT_STREQ(global.path, globalPath.c_str());
  EXPECT_EQ(global.loaded, 1);
}

// The purge visits every row handed out, one already purged included (it
// counts again and stays purged), marks the rows that fail, renumbers none,
// and prints the limits the settings hold.
TEST(PurgeStoreTest, MarksFailingRowsWithTheSettingsLimits) {
  Settings().minimumTokenCount = 5;
  Settings().purgeSignificance = 0.25;
  TokenDictionary& dictionary = Dictionary();
  ClearDictionary(dictionary);
  dictionary.hamMessages = 10;
  dictionary.spamMessages = 10;
  const struct {
    int32_t ham, spam, state;
    int32_t stateAfter;
  } rows[] = {{2, 2, 1, 0}, {3, 5, 1, 0}, {0, 9, 1, 1}, {0, 1, 0, 0}};
  for (const auto& row : rows) {
    TokenEntry& entry = dictionary.entries[dictionary.rowsUsed++];
    entry.hamCount = row.ham;
    entry.spamCount = row.spam;
    entry.state = row.state;
  }
  ConsoleCapture capture;
  EXPECT_EQ(PurgeStore(StoreOf(dictionary), PurgeLimitsFromSettings()), 1);
  EXPECT_EQ(capture.Take(), "Purged 2 items (Total Sum < 5)\nPurged 3 items (Significance < 0.250000)\n");
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(dictionary.entries[i].state, rows[i].stateAfter) << i;
  EXPECT_EQ(dictionary.rowsUsed, 4);
}

}  // namespace
}  // namespace rurizuvod
