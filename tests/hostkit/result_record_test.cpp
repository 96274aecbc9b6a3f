// Result records read into their fields.
#include "hostkit/result_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rurizuvod::hostkit {
namespace {

TEST(ResultRecord, ReadsEveryFieldOfAScore) {
  const std::string text =
      "<RESULT><WC>57</WC><WF>40</WF><SV>0.030000</SV><CV>0.010000</CV><SP>75.000000</SP></RESULT>";
  const ResultRecord record = ReadResultRecord(text);
  EXPECT_EQ(record.text, text);
  EXPECT_FALSE(record.failed);
  EXPECT_EQ(record.wordCount, 57);
  EXPECT_EQ(record.wordsFound, 40);
  EXPECT_EQ(record.spamRatio, 0.03);
  EXPECT_EQ(record.hamRatio, 0.01);
  EXPECT_EQ(record.spamProbabilityText, "75.000000");
  EXPECT_EQ(record.spamProbability, 75.0);
}

// What a host stamps (the SP text) and what it compares (the SP number) are
// told apart: a field that is there but no finite number keeps its text.
TEST(ResultRecord, RecordsWithoutAUsableSpamProbability) {
  struct Case {
    const char* text;
    bool failed;
    const char* spText;
  } const cases[] = {
      {"<RESULT>FAIL</RESULT>", true, ""},
      {"", false, ""},
      {"<SP></SP>", false, ""},
      {"<SP>75.0", false, ""},
      {"<SP>many</SP>", false, "many"},
      {"<SP>7 5</SP>", false, "7 5"},
      {"<SP>nan</SP>", false, "nan"},
      {"<SP>inf</SP>", false, "inf"},
      {"<RESULT>FAILED</RESULT>", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ResultRecord record = ReadResultRecord(c.text);
    EXPECT_EQ(record.failed, c.failed);
    EXPECT_EQ(record.spamProbabilityText, c.spText);
    EXPECT_FALSE(record.spamProbability.has_value());
    EXPECT_FALSE(record.wordCount.has_value());
  }
}

}  // namespace
}  // namespace rurizuvod::hostkit
