// The bytes the milter writes for the engine and the SP it reads back.
#include "milter/message_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rurizuvod::milter {
namespace {

TEST(MilterMessageText, HeaderLinesRebuildTheMessageBytes) {
  struct Case {
    const char* name;
    const char* value;
    bool leadingSpace;
    const char* line;
  } const cases[] = {
      {"Subject", " hello", true, "Subject: hello\r\n"},
      {"Subject", "  two blanks", true, "Subject:  two blanks\r\n"},
      {"Subject", "no blank", true, "Subject:no blank\r\n"},
      {"Subject", "", true, "Subject:\r\n"},
      {"Subject", "hello", false, "Subject: hello\r\n"},
      {"Subject", "", false, "Subject:\r\n"},
      {"Subject", " folded\n\tline", true, "Subject: folded\r\n\tline\r\n"},
      {"Subject", " folded\r\n\tline", true, "Subject: folded\r\n\tline\r\n"},
      {"Subject", "\n continued", true, "Subject:\r\n continued\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(HeaderLine(c.name, c.value, c.leadingSpace), c.line);
  }
}

TEST(MilterMessageText, EnvelopeHoldsTheMarkersTheEngineReads) {
  EXPECT_EQ(EnvelopeText("a@x.test", {"b@y.test", "c@z.test"}, true),
            "Sender=a@x.test\r\nRecipients=b@y.test,c@z.test\r\nAuthenticationStatus=1\r\n");
  EXPECT_EQ(EnvelopeText("", {}, false), "Sender=\r\nRecipients=\r\nAuthenticationStatus=0\r\n");

  struct Case {
    const char* given;
    const char* address;
  } const addresses[] = {
      {"<a@x.test>", "a@x.test"}, {"<>", ""}, {"a@x.test", "a@x.test"}, {"<", "<"}, {"", ""}};
  for (const Case& c : addresses) EXPECT_EQ(EnvelopeAddress(c.given), c.address) << c.given;
}

TEST(MilterMessageText, ReadsTheSpamProbabilityOfAResult) {
  const auto scored = ResultSpamProbability(
      "<RESULT><WC>57</WC><WF>40</WF><SV>0.030000</SV><CV>0.010000</CV><SP>75.000000</SP></RESULT>");
  ASSERT_TRUE(scored.has_value());
  EXPECT_EQ(scored->text, "75.000000");
  EXPECT_DOUBLE_EQ(scored->value, 75.0);

  const char* unusable[] = {"<RESULT>FAIL</RESULT>", "", "<SP></SP>", "<SP>75.0", "<SP>many</SP>",
                            "<SP>7 5</SP>"};
  for (const char* record : unusable) EXPECT_FALSE(ResultSpamProbability(record).has_value()) << record;
}

TEST(MilterMessageText, HeaderNamesCompareWithoutCase) {
  EXPECT_TRUE(SameHeaderName("x-qv-bayesian", "X-QV-Bayesian"));
  EXPECT_TRUE(SameHeaderName("X-QV-BAYESIAN", "X-QV-Bayesian"));
  EXPECT_FALSE(SameHeaderName("X-QV-Bayesian2", "X-QV-Bayesian"));
  EXPECT_FALSE(SameHeaderName("X-QV-Bayesia", "X-QV-Bayesian"));
}

}  // namespace
}  // namespace rurizuvod::milter
