#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/base64.h"
#include "message/quoted_printable.h"

namespace rurizuvod {
namespace {

struct QuotedPrintableCase {
  const char* input;
  std::string expected;
};

TEST(DecodeQuotedPrintable, Table) {
  const QuotedPrintableCase cases[] = {
      {"a=3Db\n", "a=b\n"},
      {"a=3db\n", "a=b\n"},  // lower-case digits
      {"caf=E9 ok\n", "caf\xE9 ok\n"},
      {"soft break=\n", "soft break\n"},  // the "=" goes, the line end stays
      {"no line end=", "no line end="},   // the last character is always kept
      {"=A\n", "A\n"},                    // one digit: the "=" is dropped
      {"=XY\n", "XY\n"},                  // no digits: the "=" is dropped
      {"a=4", "a4"},                      // the digit is the last character
      {"=41=42", "AB"},                   // an escape may end the line
      {"x=00y\n", "x"},                   // a decoded zero ends the string
      {"", ""},
  };
  for (const auto& c : cases) {
    char out[64];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(DecodeQuotedPrintable(c.input, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), c.expected) << c.input;
  }
}

TEST(DecodeQuotedPrintable, NeverWritesPastTheOutput) {
  char out[8];
  std::memset(out, '#', sizeof out);
  DecodeQuotedPrintable("abcdefghij\n", out, 4);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], '#');
}

struct Base64Case {
  const char* input;
  int32_t capacity;
  int32_t result;
  std::string bytes;  // the first `result` output bytes when result >= 0
};

TEST(DecodeBase64, Table) {
  const std::string line76(76, 'A');
  const Base64Case cases[] = {
      {line76.c_str(), 2048, 57, std::string(57, '\0')},
      {"QUJD\n", 2048, 3, "ABC"},
      {"QUI=\n", 2048, 2, "AB"},     // one padding character
      {"QQ==\r\n", 2048, 1, "A"},    // two padding characters
      {"QQ= =\n", 2048, 1, "A"},     // white space between the pads
      {"Q U\tJ D", 2048, 3, "ABC"},  // white space anywhere
      {"\n", 2048, 0, ""},
      {"QR==\n", 2048, -1, ""},  // leftover bits not zero
      {"QUJ\n", 2048, -1, ""},   // not whole groups
      {"ab-c\n", 2048, -1, ""},  // outside the alphabet
      {"Q===\n", 2048, -1, ""},  // padding after one character
      {"=\n", 2048, -1, ""},
      {"QQ=x\n", 2048, -1, ""},  // second pad missing
      {"QQ=\n", 2048, -1, ""},
      {"QQ==QUJD\n", 2048, -1, ""},  // data after the padding
      {"QUI=x", 2048, -1, ""},
      {"QUJD", 3, 3, "ABC"},
      {"QUJD", 2, -1, ""},  // the byte written ahead needs room
      {"QUJD", 0, -1, ""},
  };
  for (const auto& c : cases) {
    char out[2048];
    std::memset(out, '#', sizeof out);
    const int32_t result = DecodeBase64(c.input, out, c.capacity);
    EXPECT_EQ(result, c.result) << c.input;
    if (result >= 0) {
      EXPECT_EQ(std::string(out, static_cast<std::size_t>(result)), c.bytes) << c.input;
    }
  }
}

TEST(DecodeBase64, ByteAfterTheDataIsZeroAfterPaddingAndUntouchedAfterAWholeGroup) {
  char out[16];
  std::memset(out, '#', sizeof out);
  ASSERT_EQ(DecodeBase64("QUJDQQ==", out, sizeof out), 4);
  EXPECT_EQ(out[4], '\0');
  std::memset(out, '#', sizeof out);
  ASSERT_EQ(DecodeBase64("QUJD", out, sizeof out), 3);
  EXPECT_EQ(out[3], '#');
}

// Whole bodies, as the full-text tokenizer decodes them.
TEST(DecodeWholeBodies, QuotedPrintableJoinsSoftBreaks) {
  const QuotedPrintableCase cases[] = {
      {"wonder=\nful", "wonderful"},
      {"wonder=\r\nful", "wonderful"},
      {"wonder= \t\nful", "wonderful"},  // blanks a sender left before the line end
      {"end=", "end"},                   // a soft break at the very end
      {"a=3Db=E9\n", "a=b\xE9\n"},
      {"1+1=2 and =x", "1+1=2 and =x"},   // an "=" that is neither stays
      {"x=00y", std::string("x\0y", 3)},  // zero bytes pass through
  };
  for (const auto& c : cases) {
    std::string out = "kept:";
    DecodeQuotedPrintableText(c.input, out);
    EXPECT_EQ(out, "kept:" + c.expected) << c.input;
  }
}

TEST(DecodeWholeBodies, Base64IsLenient) {
  const QuotedPrintableCase cases[] = {
      {"QUJD\nREVG\n", "ABCDEF"},
      {"QUI=\n", "AB"},
      {"QQ==\nQUJD\n", "AABC"},             // padding ends a group, decoding goes on
      {"QU*JD\n", "ABC"},                   // characters outside the alphabet are skipped
      {"QUJD\n\nsignature text\n", "ABC"},  // the first empty line after data ends it
      {"\n\nQUJD", "ABC"},                  // empty lines before the data do not
      {"QUJDRA", "ABCD"},                   // a group cut short gives its whole bytes
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    DecodeBase64Text(c.input, out);
    EXPECT_EQ(out, c.expected) << c.input;
  }
}

}  // namespace
}  // namespace rurizuvod
