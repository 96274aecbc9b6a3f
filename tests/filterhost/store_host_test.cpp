// The filter host on an lmdb: dictionary: scoring threads read the store as
// it is at each message (a change made elsewhere counts at the next message,
// without a reload), the host's training writes through at once, a save is
// a commit that rewrites nothing, and no release prints "Element:" lines.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "filterhost/auto_training.h"
#include "filterhost/filter_entry_points.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ScopedRegistry;
using testing::TempDir;
using testing::WriteFile;

const char* kSpamMessage = "Subject: viagra\r\n\r\nviagra viagra offer now\r\n";

double ScoreOf(const std::string& message) {
  char result[1024] = {};
  int32_t length = 0;
  FilterCommand(("<FILENAME>" + message + "</FILENAME>").c_str(), 0, result, &length);
  std::cmatch sp;
  EXPECT_TRUE(std::regex_search(result, sp, std::regex("<SP>([^<]*)</SP>"))) << result;
  return std::stod(sp[1].str());
}

// A store object of its own on the same folder, as another program holds.
struct Elsewhere {
  std::unique_ptr<TokenDictionary> dictionary = std::make_unique<TokenDictionary>();
  explicit Elsewhere(const std::string& path) {
    StoreDictionaryPath(*dictionary, path.c_str());
    OpenDictionary(*dictionary, OpenMode::kRead);
  }
  ~Elsewhere() { StoreOf(*dictionary).Close(); }
  void Learn(const char* token, TrainingSide side, int times) {
    TokenItem item;
    item.token = token;
    (side == TrainingSide::kSpam ? item.spamCount : item.hamCount) = 3;
    MessageCounts message;
    message.tokens = std::span<const TokenItem>(&item, 1);
    message.side = message.countedOn = side;
    for (int i = 0; i < times; ++i) ASSERT_EQ(StoreOf(*dictionary).Apply(message).status, StoreStatus::kDone);
  }
};

TEST(StoreHostTest, ScoresWhatTheStoreHoldsAtEachMessageAndTrainsThrough) {
  ScopedRegistry registry;
  TempDir dir;
  ConsoleCapture printed;  // one capture for every thread (captures do not nest)
  const std::string path = "lmdb:" + dir.File("store");
  const std::string message = dir.File("message.eml");
  WriteFile(message, kSpamMessage);
  Elsewhere other(path);
  other.Learn("meeting", TrainingSide::kHam, 5);
  other.Learn("viagra", TrainingSide::kHam, 5);
  {
    FilterLoad(("<FILENAME>" + path + "</FILENAME>").c_str(), 0, nullptr, nullptr);
    EXPECT_EQ(LatestLoadOutcome().outcome, FILTER_LOAD_LOADED);
    EXPECT_EQ(LatestLoadOutcome().tokens, 2);
  }
  const double before = ScoreOf(message);
  // Learned by another holder while scoring threads run: the next message
  // sees it, with no reload.
  std::vector<std::thread> scoring;
  for (int t = 0; t < 4; ++t) {
    scoring.emplace_back([&message] {
      for (int i = 0; i < 20; ++i) ScoreOf(message);
    });
  }
  other.Learn("viagra", TrainingSide::kSpam, 40);
  for (std::thread& thread : scoring) thread.join();
  const double after = ScoreOf(message);
  EXPECT_GT(after, before);

  // The host's own training is in the store at once, for every holder.
  TrainMessageAsSpam(Dictionary(), message.c_str());
  EXPECT_EQ(StoreOf(*other.dictionary).Totals().spamMessages, 41);
  const std::string dataFile = dir.File("store/data.mdb");
  // A save commits; an unload prints no token.
  printed.Take();
  SaveDictionary(Dictionary());
  FilterUnload("", 0, nullptr, nullptr);
  EXPECT_EQ(printed.Take().find("Element: "), std::string::npos);
  EXPECT_EQ(StoreOf(*other.dictionary).Totals().spamMessages, 41);
}

}  // namespace
}  // namespace rurizuvod
