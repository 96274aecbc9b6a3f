// Training through a store form: the text form's counts from one unit per
// message, the same purge, and learning by the digest record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/filter_settings.h"
#include "message/message_tokenizer.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/map_store.h"
#include "support/synthetic_mail.h"
#include "support/test_support.h"
#include "training/dictionary_cleanse.h"
#include "training/folder_training.h"
#include "training/message_training.h"

namespace rurizuvod {
namespace {

using testing::MailKind;

// Every token the store holds with its counts, and the totals.
std::map<std::string, std::pair<int32_t, int32_t>> Contents(DictionaryStore& store) {
  std::map<std::string, std::pair<int32_t, int32_t>> contents;
  store.ForEachToken([&contents](std::string_view token, const TokenCounts& counts) {
    contents[std::string(token)] = {counts.spamCount, counts.hamCount};
    return TokenVisit::kKeep;
  });
  const MessageTotals totals = store.Totals();
  contents["(totals)"] = {totals.spamMessages, totals.hamMessages};
  return contents;
}

class StoreTrainingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings() = FilterSettings();
    testing::MakeFolder(folder_.File("spam"));
    testing::MakeFolder(folder_.File("ham"));
    testing::WriteSyntheticMail(folder_.File("spam"), MailKind::kSpam, 25, 7);
    testing::WriteSyntheticMail(folder_.File("ham"), MailKind::kHam, 15, 8);
    testing::WriteFile(folder_.File("ham/unreadable.eml"), "");
    ::chmod(folder_.File("ham/unreadable.eml").c_str(), 0);
  }
  // Trains both folders into the dictionary's store, opened empty; gives
  // what the walk printed.
  std::string Train() {
    OpenDictionary(dictionary_, OpenMode::kCreate);
    dictionary_.wordGroupSize = 1;
    ConsoleCapture capture;
    TrainFromFolders(dictionary_, folder_.File("spam").c_str(), folder_.File("ham").c_str());
    return capture.Take();
  }
  testing::TempDir folder_;
  TokenDictionary& dictionary_ = Dictionary();
};

TEST_F(StoreTrainingTest, AStoreFormTakesTheTextFormsCountsOneUnitPerMessage) {
  ClearDictionary(dictionary_);
  StoreDictionaryPath(dictionary_, folder_.File("dict.tab").c_str());
  const std::string walkOfTable = Train();
  const auto table = Contents(StoreOf(dictionary_));
  ASSERT_GT(table.size(), 40u);

  auto store = std::make_shared<testing::MapStore>(dictionary_);
  AttachStore(dictionary_, store);
  EXPECT_EQ(Train(), walkOfTable);
  EXPECT_EQ(Contents(*store), table);
  const bool root = ::geteuid() == 0;  // root reads the unreadable file too
  EXPECT_EQ(store->applies, 25 + 15 + (root ? 1 : 0));
  EXPECT_EQ(dictionary_.spamMessages, 25);  // the store keeps the table's totals up
}

// A store that fails a message stops the walk there: the messages before it
// stay whole, nothing after it is tried, and it is not counted as added.
TEST_F(StoreTrainingTest, AWalkStopsWhereTheStoreFailsAMessage) {
  ClearDictionary(dictionary_);
  auto store = std::make_shared<testing::MapStore>(dictionary_);
  AttachStore(dictionary_, store);
  store->failAppliesAfter = 5;
  const std::string walk = Train();
  EXPECT_EQ(store->applies, 5);
  EXPECT_EQ(dictionary_.spamMessages + dictionary_.hamMessages, 5);
  // The cycle lines count what the store took; the walk ends at the failure.
  const std::size_t last = walk.rfind("Ham added=");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(walk.substr(last), "Ham added=" + std::to_string(dictionary_.hamMessages) +
                                   ", Spam added=" + std::to_string(dictionary_.spamMessages) + "\n\n");
  EXPECT_EQ(dictionary_.saveRefusal, SaveRefusal::kNone);
}

TEST_F(StoreTrainingTest, ThePurgeRemovesTheSameTokensFromEveryForm) {
  Settings().minimumTokenCount = 40;
  ClearDictionary(dictionary_);
  StoreDictionaryPath(dictionary_, folder_.File("dict.tab").c_str());
  Train();
  const std::size_t trained = Contents(StoreOf(dictionary_)).size();
  std::string purgeOfTable;
  {
    ConsoleCapture capture;
    PurgeStore(StoreOf(dictionary_), PurgeLimitsFromSettings());
    purgeOfTable = capture.Take();
    SaveDictionary(dictionary_);
    OpenDictionary(dictionary_, OpenMode::kRead);  // purged rows are gone after a save and load
  }
  const auto table = Contents(StoreOf(dictionary_));
  EXPECT_LT(table.size(), trained);
  EXPECT_GT(table.size(), 2u);

  auto store = std::make_shared<testing::MapStore>(dictionary_);
  AttachStore(dictionary_, store);
  Train();
  ConsoleCapture capture;
  PurgeStore(*store, PurgeLimitsFromSettings());
  EXPECT_EQ(capture.Take(), purgeOfTable);
  EXPECT_EQ(Contents(*store), table);
}

// Learning one message again and again: a store with a digest record counts
// it once, moves it between sides and takes it back only from its side; the
// text form adds every time and subtracts down to zero.
TEST_F(StoreTrainingTest, LearningFollowsTheDigestRecordWhereThereIsOne) {
  auto list = std::make_unique<TokenList>();
  list->countSide = TrainingSide::kSpam;
  for (const char* token : {"winner", "winner", "prize"}) AddTokenToList(*list, token);
  struct Step {
    TrainingSide side;
    LearnAction action;
    LearnResult withRecord, withoutRecord;
    MessageTotals totalsWithRecord, totalsWithoutRecord;  // spam, ham
  };
  constexpr auto kSpam = TrainingSide::kSpam;
  constexpr auto kHam = TrainingSide::kHam;
  constexpr auto kLearn = LearnAction::kLearn;
  constexpr auto kUnlearn = LearnAction::kUnlearn;
  constexpr auto kChanged = LearnResult::kChanged;
  constexpr auto kUnchanged = LearnResult::kUnchanged;
  const Step steps[] = {
      {kSpam, kLearn, kChanged, kChanged, {1, 0}, {1, 0}},
      {kSpam, kLearn, kUnchanged, kChanged, {1, 0}, {2, 0}},
      {kHam, kLearn, kChanged, kChanged, {0, 1}, {2, 1}},
      {kSpam, kUnlearn, kUnchanged, kChanged, {0, 1}, {1, 1}},
      {kHam, kUnlearn, kChanged, kChanged, {0, 0}, {1, 0}},
      {kHam, kUnlearn, kUnchanged, kUnchanged, {0, 0}, {1, 0}},
  };
  for (bool record : {true, false}) {
    SCOPED_TRACE(record ? "digest record" : "text form");
    ClearDictionary(dictionary_);
    StoreDictionaryPath(dictionary_, folder_.File("learn.tab").c_str());
    if (record) AttachStore(dictionary_, std::make_shared<testing::MapStore>(dictionary_));
    OpenDictionary(dictionary_, OpenMode::kCreate);
    for (const Step& step : steps) {
      EXPECT_EQ(LearnTokens(dictionary_, *list, step.side, step.action, "digest-1"),
                record ? step.withRecord : step.withoutRecord);
      const MessageTotals want = record ? step.totalsWithRecord : step.totalsWithoutRecord;
      EXPECT_EQ(StoreOf(dictionary_).Totals().spamMessages, want.spamMessages);
      EXPECT_EQ(StoreOf(dictionary_).Totals().hamMessages, want.hamMessages);
    }
    const auto contents = Contents(StoreOf(dictionary_));
    // With the record every count went back to 0, and a token taken back
    // to nothing is gone; without it, the second spam learning stays
    // (2 x "winner" and one "prize").
    if (record) {
      EXPECT_EQ(contents.count("winner") + contents.count("prize"), 0u);
    } else {
      EXPECT_EQ(contents.at("winner"), (std::pair{2, 0}));
      EXPECT_EQ(contents.at("prize"), (std::pair{1, 0}));
    }
  }
  ReleaseTokenList(*list);
}

}  // namespace
}  // namespace rurizuvod
