// The typed score and its text: the record and the SP text come from one
// score, and the SP value used for banding is the one the record prints.
#include "scoring/score_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace rurizuvod {
namespace {

MessageScore Percent(float spamPercent) {
  MessageScore score;
  score.failed = false;
  score.spamPercent = spamPercent;
  return score;
}

TEST(MessageScore, FailedAndScoredRecords) {
  char record[kScoreRecordSize];
  FormatScoreRecord(MessageScore(), record, sizeof record);
  EXPECT_STREQ(record, "<RESULT>FAIL</RESULT>");
  EXPECT_STREQ(FormatSpamPercent(MessageScore()).c_str(), "");

  ScoreResult result;
  result.wordCount = 57;
  result.wordsFound = 40;
  result.spamRatio = 0.03;
  result.hamRatio = 0.01;
  result.probability = 0.333333335;
  const MessageScore score = ScoreOf(result);
  EXPECT_FALSE(score.failed);
  EXPECT_EQ(score.wordCount, 57);
  EXPECT_EQ(score.wordsFound, 40);
  FormatScoreRecord(score, record, sizeof record);
  EXPECT_STREQ(record,
               "<RESULT><WC>57</WC><WF>40</WF><SV>0.030000</SV><CV>0.010000</CV><SP>33.333332</SP></RESULT>");
  EXPECT_STREQ(FormatSpamPercent(score).c_str(), "33.333332");
}

// Reading the printed SP back as a number, which banding did before the
// score was typed, and SpamPercentAsPrinted agree on every value tried:
// single-precision neighbours of every band edge, exact ties at the sixth
// decimal, a spread of ordinary values, and the values only a damaged
// dictionary gives.
TEST(MessageScore, SpamPercentAsPrintedIsTheValueTheRecordShows) {
  std::vector<float> values;
  for (int edge = 0; edge <= 100; edge += 10) {
    float below = static_cast<float>(edge);
    float above = below;
    for (int step = 0; step < 64; ++step) {
      values.push_back(below);
      values.push_back(above);
      below = std::nextafter(below, -1.0f);
      above = std::nextafter(above, 1000.0f);
    }
  }
  for (int k = 0; k < 256; ++k) values.push_back(static_cast<float>(k) / 128.0f + 9.0f);  // ties at 1e-6
  for (int k = 0; k < 2048; ++k) values.push_back(static_cast<float>(k) * 0.0000005f);
  uint32_t state = 12345;
  for (int i = 0; i < 100000; ++i) {
    state = state * 1664525u + 1013904223u;
    values.push_back(static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 110.0f - 5.0f);
  }
  values.insert(values.end(),
                {0.0f, -0.0f, 1e30f, -1e30f, std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                 -std::numeric_limits<float>::infinity()});
  for (float value : values) {
    const MessageScore score = Percent(value);
    const double printed = std::strtod(FormatSpamPercent(score).c_str(), nullptr);
    const double typed = SpamPercentAsPrinted(score);
    ASSERT_TRUE(printed == typed || (std::isnan(printed) && std::isnan(typed)))
        << FormatSpamPercent(score).c_str() << " read back as " << printed << ", typed " << typed;
  }
  EXPECT_TRUE(std::isnan(SpamPercentAsPrinted(Percent(std::numeric_limits<float>::quiet_NaN()))));
}

}  // namespace
}  // namespace rurizuvod
