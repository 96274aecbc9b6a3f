// The store interface: the learning rules of the digest record, and the
// table forms' answers to the calls a store form answers differently.
#include "persistence/store_interface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/filter_settings.h"
#include "dictionary/token_index.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/map_store.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

constexpr TrainingSide kSpam = TrainingSide::kSpam;
constexpr TrainingSide kHam = TrainingSide::kHam;

TEST(PlanLearningTest, TheDigestRecordsRules) {
  using Side = std::optional<TrainingSide>;
  const struct {
    const char* name;
    LearnAction action;
    TrainingSide side;
    Side recorded;
    Side takeBackFrom, addTo, record;
  } cases[] = {
      {"learn new", LearnAction::kLearn, kSpam, {}, {}, kSpam, kSpam},
      {"learn again", LearnAction::kLearn, kSpam, kSpam, {}, {}, kSpam},
      {"learn moves", LearnAction::kLearn, kHam, kSpam, kSpam, kHam, kHam},
      {"unlearn learned", LearnAction::kUnlearn, kHam, kHam, kHam, {}, {}},
      {"unlearn never learned", LearnAction::kUnlearn, kSpam, {}, {}, {}, {}},
      {"unlearn the other side", LearnAction::kUnlearn, kSpam, kHam, {}, {}, kHam},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LearningSteps steps = PlanLearning(c.action, c.side, c.recorded);
    EXPECT_EQ(steps.takeBackFrom, c.takeBackFrom);
    EXPECT_EQ(steps.addTo, c.addTo);
    EXPECT_EQ(steps.record, c.record);
    EXPECT_EQ(steps.changed(), c.takeBackFrom.has_value() || c.addTo.has_value());
  }
}

TokenItem Item(const char* text, int32_t occurrences) {
  TokenItem item;
  item.token = text;
  item.spamCount = occurrences;
  item.state = 1;
  return item;
}

// The text form over the process-wide table, at a path in a fresh folder.
class TableStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDictionary(dictionary_);
    StoreDictionaryPath(dictionary_, folder_.File("dict.tab").c_str());
    OpenDictionary(dictionary_, OpenMode::kCreate);
  }
  MessageCounts Message(const std::vector<TokenItem>& items, TrainingSide side, CountChange change) {
    MessageCounts message;
    message.tokens = items;
    message.countedOn = kSpam;
    message.side = side;
    message.change = change;
    return message;
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    StoreOf(dictionary_).ForEachToken([&rows](std::string_view token, const TokenCounts& counts) {
      rows.push_back(std::string(token) + " " + std::to_string(counts.spamCount) + "/" +
                     std::to_string(counts.hamCount));
      return TokenVisit::kKeep;
    });
    return rows;
  }
  testing::TempDir folder_;
  TokenDictionary& dictionary_ = Dictionary();
};

// Subtracting takes counts and the total down, never below zero, and never
// makes a row; the outcome says whether anything moved.
TEST_F(TableStoreTest, SubtractingStopsAtZeroAndAddsNoRow) {
  DictionaryStore& store = StoreOf(dictionary_);
  const std::vector<TokenItem> learned = {Item("alpha", 3), Item("beta", 1)};
  EXPECT_TRUE(store.Apply(Message(learned, kHam, CountChange::kAdd)).changed);
  const std::vector<TokenItem> taken = {Item("alpha", 1), Item("beta", 5), Item("gamma", 2), TokenItem()};
  const ApplyOutcome outcome = store.Apply(Message(taken, kHam, CountChange::kSubtract));
  EXPECT_EQ(outcome.status, StoreStatus::kDone);
  EXPECT_EQ(outcome.done, 4u);
  EXPECT_EQ(outcome.refused, 1u);
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"alpha 0/2", "beta 0/0"}));
  EXPECT_EQ(store.Totals().hamMessages, 0);

  // Nothing left to take: no count and no total moves.
  const ApplyOutcome again = store.Apply(Message({Item("beta", 1)}, kHam, CountChange::kSubtract));
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(store.Totals().hamMessages, 0);
}

TEST_F(TableStoreTest, RemovedTokensAreMarkedAndLeaveWithTheNextSave) {
  DictionaryStore& store = StoreOf(dictionary_);
  store.Apply(Message({Item("alpha", 1), Item("beta", 2), Item("gamma", 3)}, kSpam, CountChange::kAdd));
  const std::vector<TokenItem> removed = {Item("beta", 0), Item("absent", 0)};
  EXPECT_TRUE(store.RemoveTokens(removed).ok());
  store.ForEachToken([](std::string_view token, const TokenCounts&) {
    return token == "gamma" ? TokenVisit::kRemove : TokenVisit::kKeep;
  });
  ConsoleCapture capture;
  SaveDictionary(dictionary_);
  EXPECT_EQ(testing::ReadFile(folder_.File("dict.tab")), "Token\t1\t0\r\nalpha\t1\t0\r\n");
}

TEST_F(TableStoreTest, TheTableFormsKeepNoRecords) {
  DictionaryStore& store = StoreOf(dictionary_);
  TrainingSide side = kHam;
  EXPECT_EQ(store.FindDigest("digest", &side), DigestAnswer::kNoRecord);
  EXPECT_EQ(store.Learn(Message({Item("alpha", 1)}, kSpam, CountChange::kAdd), LearnAction::kLearn, "digest"),
            LearnResult::kNoRecord);
  EXPECT_EQ(store.Totals().spamMessages, 0);  // Learn did nothing
  EXPECT_TRUE(store.RecordTokenizer(1).ok());
  EXPECT_EQ(store.TrainedTokenizer(), std::nullopt);
}

// A batch applies each whole message in turn.
TEST_F(TableStoreTest, ABatchAppliesEveryMessage) {
  const std::vector<TokenItem> first = {Item("alpha", 1)};
  const std::vector<TokenItem> second = {Item("alpha", 2), Item("beta", 1)};
  const MessageCounts batch[] = {Message(first, kSpam, CountChange::kAdd),
                                 Message(second, kHam, CountChange::kAdd)};
  const ApplyOutcome outcome = StoreOf(dictionary_).ApplyBatch(batch);
  EXPECT_EQ(outcome.status, StoreStatus::kDone);
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"alpha 1/2", "beta 0/1"}));
  EXPECT_EQ(StoreOf(dictionary_).Totals().spamMessages, 1);
  EXPECT_EQ(StoreOf(dictionary_).Totals().hamMessages, 1);
}

// A store form behind the life functions: its open and release print only
// the frame lines (no "Element:" line: it holds no index), and a save is its
// commit.
TEST(StoreFormLifeTest, OpenReleaseAndSaveOfAFormWithoutATable) {
  testing::TempDir folder;
  TokenDictionary& dictionary = Dictionary();
  StoreDictionaryPath(dictionary, folder.File("dict.tab").c_str());
  auto store = std::make_shared<testing::MapStore>(dictionary);
  AttachStore(dictionary, store);
  EXPECT_EQ(&StoreOf(dictionary), store.get());
  ConsoleCapture capture;
  EXPECT_TRUE(OpenDictionary(dictionary, OpenMode::kRead).ok());
  dictionary.loaded = 1;
  Settings().trainingMode = 1;
  UnloadDictionary(dictionary);
  Settings().trainingMode = 0;
  EXPECT_EQ(capture.Take(),
            "Saving Dictionary...\nDictionary Saved.\nReleasing Dictionary...\nDictionary Released.\n");
  EXPECT_EQ(store->commits, 1);
  EXPECT_FALSE(testing::FileExists(folder.File("dict.tab")));

  // A path stored again selects the path's form in its place.
  StoreDictionaryPath(dictionary, folder.File("dict.xml").c_str());
  EXPECT_STREQ(StoreOf(dictionary).traits().name, "xml");
  DictionaryStore* xml = &StoreOf(dictionary);
  StoreDictionaryPath(dictionary, folder.File("dict.xml").c_str());
  EXPECT_EQ(&StoreOf(dictionary), xml);  // the same path keeps its store
  StoreDictionaryPath(dictionary, folder.File("other.xml").c_str());
  EXPECT_NE(&StoreOf(dictionary), xml);  // a store is made for its path
  EXPECT_EQ(StoreOf(dictionary).path(), folder.File("other.xml"));
}

}  // namespace
}  // namespace rurizuvod
