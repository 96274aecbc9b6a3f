// The host kit's calls into the filter library, as a host makes them: the
// load's outcome asked for, the result read into its fields.
#include "hostkit/filter_calls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace rurizuvod::hostkit {
namespace {

using testing::ScopedRegistry;
using testing::TempDir;
using testing::WriteFile;

TEST(FilterCalls, LoadScoreAndUnloadThroughTheLibrary) {
  ScopedRegistry registry;
  TempDir dir;
  WriteFile(dir.File("dict.tab"), "Token\t4\t6\nviagra\t9\t0\nmeeting\t0\t9\n");
  WriteFile(dir.File("a.msg"), "Subject: viagra\r\n\r\nviagra\r\n");

  const std::optional<FilterLoadReport> loaded = LoadDictionary(dir.File("dict.tab"));
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->outcome, FILTER_LOAD_LOADED);
  EXPECT_EQ(loaded->tokens, 2);
  EXPECT_EQ(loaded->spamMessages, 4);
  EXPECT_EQ(loaded->hamMessages, 6);
  EXPECT_TRUE(LoadReadDictionary(*loaded));
  EXPECT_EQ(DescribeLoad(*loaded), dir.File("dict.tab") + ": loaded, 2 tokens");

  const std::optional<ResultRecord> scored = ScoreMessage(dir.File("a.msg"));
  ASSERT_TRUE(scored.has_value());
  EXPECT_EQ(scored->text,
            "<RESULT><WC>2</WC><WF>2</WF><SV>0.000000</SV><CV>0.000000</CV><SP>99.000000</SP></RESULT>");
  EXPECT_EQ(scored->spamProbabilityText, "99.000000");
  EXPECT_EQ(scored->spamProbability, 99.0);
  EXPECT_EQ(scored->cause, "");
  const std::optional<ResultRecord> unread = ScoreMessage(dir.File("missing.msg"), dir.File("missing.env"));
  ASSERT_TRUE(unread.has_value());
  EXPECT_TRUE(unread->failed);
  EXPECT_EQ(unread->cause, "the message file cannot be read: No such file or directory");

  // Paths that cannot be put in a command text never reach the engine.
  EXPECT_FALSE(LoadDictionary(std::string(1024, 'd')).has_value());
  EXPECT_FALSE(ScoreMessage(dir.File("a<ACTION>TRAIN-SPAM</ACTION>")).has_value());

  // A load over the loaded dictionary that cannot read the new one keeps the
  // old one, which still scores.
  const std::optional<FilterLoadReport> kept = LoadDictionary(dir.File("missing.tab"));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->outcome, FILTER_LOAD_KEPT);
  EXPECT_TRUE(LoadReadDictionary(*kept));
  EXPECT_EQ(DescribeLoad(*kept), dir.File("missing.tab") +
                                     ": not taken (the new dictionary is missing: No such file or "
                                     "directory), still scoring with 2 tokens");
  EXPECT_EQ(ScoreMessage(dir.File("a.msg"))->spamProbabilityText, "99.000000");

  UnloadDictionary();
  const std::optional<FilterLoadReport> missing = LoadDictionary(dir.File("missing.tab"));
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(LoadReadDictionary(*missing));
  EXPECT_EQ(DescribeLoad(*missing),
            dir.File("missing.tab") + ": missing (No such file or directory), 0 tokens");

  UnloadDictionary();
  FilterLoadReport report{};
  ASSERT_EQ(FilterLoadOutcome(&report), 1);
  EXPECT_EQ(report.outcome, FILTER_LOAD_NONE);
  EXPECT_EQ(FilterLoadOutcome(nullptr), 0);
}

// The cause of a failed score is the calling thread's own: another thread's
// score does not change it, the next score on the thread replaces it, and it
// is cut to the caller's buffer.
TEST(FilterCalls, ScoreFailureIsThePerThreadCauseOfTheLatestScore) {
  ScopedRegistry registry;
  TempDir dir;
  WriteFile(dir.File("dict.tab"), "Token\t4\t6\nviagra\t9\t0\n");
  WriteFile(dir.File("a.msg"), "Subject: viagra\r\n\r\nviagra\r\n");
  ASSERT_TRUE(LoadDictionary(dir.File("dict.tab")).has_value());
  const std::string unread = "the message file cannot be read: No such file or directory";

  auto causeNow = [](int32_t size) {
    std::string cause(static_cast<std::size_t>(size), 'x');
    EXPECT_EQ(FilterScoreFailure(cause.data(), size), 1);
    return std::string(cause.c_str());
  };
  EXPECT_EQ(causeNow(256), "");  // this thread has scored nothing yet
  ASSERT_TRUE(ScoreMessage(dir.File("missing.msg")).has_value());
  EXPECT_EQ(causeNow(256), unread);
  std::string other;
  std::thread([&] { other = ScoreMessage(dir.File("a.msg"))->cause; }).join();
  EXPECT_EQ(other, "");
  EXPECT_EQ(causeNow(256), unread);
  EXPECT_EQ(causeNow(9), unread.substr(0, 8));
  EXPECT_EQ(causeNow(1), "");
  char unused = 'x';
  EXPECT_EQ(FilterScoreFailure(nullptr, 256), 0);
  EXPECT_EQ(FilterScoreFailure(&unused, 0), 0);
  EXPECT_EQ(unused, 'x');
  EXPECT_EQ(ScoreMessage(dir.File("a.msg"))->cause, "");
  EXPECT_EQ(causeNow(256), "");  // scored: no cause left over
  UnloadDictionary();
}

}  // namespace
}  // namespace rurizuvod::hostkit
