// The filter library on a dictionary kept in Redis: what FilterLoadOutcome
// says of it (the server's answer, the password masked), and scoring that
// fails open while the server is away and picks up again without a reload.
#include <gtest/gtest.h>

#include <string>

#include "config/filter_settings.h"
#include "filterhost/filter_entry_points.h"
#include "filterhost/load_outcome.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/redis_test_server.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::RedisTestServer;

LoadOutcome Load(const std::string& dictionary) {
  ConsoleCapture quiet;
  char result[1024] = "";
  int32_t length = 0;
  FilterLoad(("<FILENAME>" + dictionary + "</FILENAME>").c_str(), 0, result, &length);
  return LatestLoadOutcome();
}

// The record FilterCommand gives for a message file.
std::string Score(const std::string& message) {
  ConsoleCapture quiet;
  char result[1024] = "";
  int32_t length = 0;
  FilterCommand(("<FILENAME>" + message + "</FILENAME>").c_str(), 0, result, &length);
  return std::string(result, length > 0 ? static_cast<std::size_t>(length) : 0);
}

TEST(RedisLoadOutcomeTest, TellsTheServersAnswerAndScoresFailOpenWhileItIsAway) {
  testing::ScopedRegistry registry;
  testing::TempDir dir;
  RedisTestServer server({"--requirepass", "hush"});
  RURIZUVOD_START_REDIS(server);
  registry.Write(
      "REGEDIT4\n\n[HKEY_LOCAL_"
      "MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]\n"
      "\"Bayesian Store Timeout\"=dword:000000c8\n");
  const std::string path = "redis://:hush@127.0.0.1:" + std::to_string(server.port()) + "?prefix=lib";
  const std::string shown = "redis://:***@127.0.0.1:" + std::to_string(server.port()) + "?prefix=lib";

  LoadOutcome outcome = Load(path);
  EXPECT_EQ(outcome.outcome, FILTER_LOAD_EMPTY);
  EXPECT_EQ(outcome.dictionary, shown);
  EXPECT_EQ(Settings().storeTimeoutMs, 200);

  // Another host trains the dictionary: the next load counts its tokens.
  {
    ConsoleCapture quiet;
    testing::MakeFolder(dir.File("spam"));
    testing::MakeFolder(dir.File("ham"));
    testing::WriteFile(dir.File("spam") + "/1.eml", "Subject: viagra\r\n\r\nviagra casino viagra\r\n");
    testing::WriteFile(dir.File("ham") + "/1.eml", "Subject: lunch\r\n\r\nlunch meeting agenda\r\n");
    testing::RunRurizuvod({"-m", path, dir.File("spam"), dir.File("ham")});
  }
  outcome = Load(path);
  EXPECT_EQ(outcome.outcome, FILTER_LOAD_LOADED);
  EXPECT_GT(outcome.tokens, 3);
  EXPECT_EQ(outcome.spamMessages, 1);
  EXPECT_EQ(outcome.hamMessages, 1);
  EXPECT_EQ(outcome.reason, "");

  const std::string message = dir.File("spam") + "/1.eml";
  EXPECT_NE(Score(message).find("<SP>"), std::string::npos);
  EXPECT_EQ(LatestScoreFailure(), "");
  server.Pause();
  EXPECT_EQ(Score(message).find("<SP>"), std::string::npos);  // no score: the message passes untagged
  EXPECT_NE(LatestScoreFailure(), "");                        // and the cause is the store's own
  EXPECT_EQ(LatestScoreFailure().find("hush"), std::string::npos);
  server.Resume();
  EXPECT_NE(Score(message).find("<SP>"), std::string::npos);  // the next message connects anew
  EXPECT_EQ(LatestScoreFailure(), "");

  // A reload while the server is gone keeps what is in use, and says why.
  server.Stop();
  // The first message finds its kept connection closed (or reset), the next
  // one no server.
  EXPECT_EQ(Score(message).find("<SP>"), std::string::npos);
  EXPECT_NE(LatestScoreFailure(), "");
  EXPECT_EQ(Score(message).find("<SP>"), std::string::npos);
  EXPECT_NE(LatestScoreFailure().find("Connection refused"), std::string::npos) << LatestScoreFailure();
  outcome = Load(path);
  EXPECT_EQ(outcome.outcome, FILTER_LOAD_KEPT);
  EXPECT_NE(outcome.reason.find("cannot connect"), std::string::npos) << outcome.reason;
  EXPECT_EQ(outcome.dictionary, shown);
  {
    ConsoleCapture quiet;
    FilterUnload("", 0, nullptr, nullptr);
  }

  // A first load of an address that cannot be used.
  outcome = Load("redis://:hush@127.0.0.1:notaport");
  EXPECT_EQ(outcome.outcome, FILTER_LOAD_UNREADABLE);
  EXPECT_NE(outcome.reason.find("malformed address"), std::string::npos) << outcome.reason;
  EXPECT_EQ(outcome.reason.find("hush"), std::string::npos);
  EXPECT_EQ(outcome.dictionary.find("hush"), std::string::npos);
  ConsoleCapture quiet;
  FilterUnload("", 0, nullptr, nullptr);
}

}  // namespace
}  // namespace rurizuvod
