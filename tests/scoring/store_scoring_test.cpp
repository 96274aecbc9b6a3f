// Scoring through a store form: the same records and mode lines as the text
// form holding the same counts, in every combining method, from one lookup
// per message; a store that does not answer leaves the message unscored.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/filter_settings.h"
#include "message/message_source.h"
#include "persistence/dictionary_store.h"
#include "platform/files/folder_files.h"
#include "platform/output/console.h"
#include "scoring/score_message.h"
#include "scoring/token_probability.h"
#include "support/map_store.h"
#include "support/synthetic_mail.h"
#include "support/test_support.h"
#include "training/folder_training.h"

namespace rurizuvod {
namespace {

using testing::MailKind;

class StoreScoringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings() = FilterSettings();
    for (const char* name : {"spam", "ham", "test"}) testing::MakeFolder(folder_.File(name));
    testing::WriteSyntheticMail(folder_.File("spam"), MailKind::kSpam, 30, 1);
    testing::WriteSyntheticMail(folder_.File("ham"), MailKind::kHam, 24, 2);
    testing::WriteSyntheticMail(folder_.File("test"), MailKind::kSpam, 10, 3, "s");
    testing::WriteSyntheticMail(folder_.File("test"), MailKind::kHam, 10, 4, "h");
  }

  // Trains the two folders into the dictionary's store, opened empty.
  void Train() {
    TokenDictionary& dictionary = Dictionary();
    OpenDictionary(dictionary, OpenMode::kCreate);
    dictionary.wordGroupSize = 1;
    ConsoleCapture capture;
    TrainFromFolders(dictionary, folder_.File("spam").c_str(), folder_.File("ham").c_str());
    dictionary.loaded = 1;
  }

  // Every test message scored in every combining method: records and the
  // lines printed with them.
  std::vector<std::string> ScoreAll() {
    std::vector<std::string> out;
    std::vector<FolderEntry> entries;
    EXPECT_TRUE(ListFolder(folder_.File("test").c_str(), &entries));
    auto source = std::make_unique<MessageSource>();
    for (const auto& [method, mode] : {std::pair{0, 0}, {0, 1}, {0, 2}, {1, 2}}) {
      Settings().combiningMethod = method;
      Settings().calculationMode = mode;
      for (const FolderEntry& entry : entries) {
        if (!IsMessageFile(entry)) continue;
        char record[kScoreRecordSize];
        ConsoleCapture capture;
        const MessageScore score =
            ScoreMessage(Dictionary(), folder_.File("test/" + entry.name).c_str(), *source);
        FormatScoreRecord(score, record, sizeof record);
        out.push_back(entry.name + " " + record + " " + capture.Take());
      }
    }
    return out;
  }
  testing::TempDir folder_;
};

TEST_F(StoreScoringTest, AStoreFormScoresAsTheTextFormWithOneLookupPerMessage) {
  TokenDictionary& dictionary = Dictionary();
  ClearDictionary(dictionary);
  StoreDictionaryPath(dictionary, folder_.File("dict.tab").c_str());
  Train();
  EXPECT_GT(dictionary.rowsUsed, 40);  // the vocabularies
  const std::vector<std::string> fromTable = ScoreAll();
  ASSERT_EQ(fromTable.size(), 4u * 20u);

  ClearDictionary(dictionary);
  auto store = std::make_shared<testing::MapStore>(dictionary);
  AttachStore(dictionary, store);
  Train();
  // The counts are in the store alone; the dictionary shows its size.
  EXPECT_EQ(dictionary.entries[0].token, nullptr);
  EXPECT_EQ(dictionary.rowsUsed, static_cast<int32_t>(store->counts().size()));
  store->lookups = 0;
  EXPECT_EQ(ScoreAll(), fromTable);
  EXPECT_EQ(store->lookups, static_cast<int>(fromTable.size()));
}

TEST_F(StoreScoringTest, AStoreThatDoesNotAnswerLeavesTheMessageUnscored) {
  TokenDictionary& dictionary = Dictionary();
  ClearDictionary(dictionary);
  auto store = std::make_shared<testing::MapStore>(dictionary);
  AttachStore(dictionary, store);
  Train();
  auto list = std::make_unique<TokenList>();
  list->countSide = TrainingSide::kHam;
  list->items[0].token = "winner";
  list->items[0].hamCount = 2;
  list->itemCount = 1;

  ScoreResult result;
  ConsoleCapture capture;
  EXPECT_EQ(ComputeTokenProbabilities(dictionary, *list, &result), 1);
  EXPECT_EQ(result.wordsFound, 2);
  EXPECT_EQ(capture.Take().rfind(" W: ", 0), 0u);

  store->failLookups = true;
  ScoreResult unscored;
  EXPECT_EQ(ComputeTokenProbabilities(dictionary, *list, &unscored), 0);
  EXPECT_EQ(capture.Take(), "");
  EXPECT_EQ(unscored.wordsFound, 0);
  EXPECT_EQ(unscored.probability, ScoreResult{}.probability);

  // The whole message fails: no neutral SP, the FAIL record, as for a
  // message that cannot be read.
  const MessageScore score = ScoreMessage(dictionary, folder_.File("test/s000.eml").c_str());
  EXPECT_TRUE(score.failed);
  char record[kScoreRecordSize];
  FormatScoreRecord(score, record, sizeof record);
  EXPECT_STREQ(record, kFailureRecord);
  store->failLookups = false;
  EXPECT_FALSE(ScoreMessage(dictionary, folder_.File("test/s000.eml").c_str()).failed);
}

}  // namespace
}  // namespace rurizuvod
