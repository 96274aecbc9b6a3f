#include "base/text_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace rurizuvod {
namespace {

TEST(FindNoCase, FindsIgnoringAsciiCaseOnly) {
  const char* line = "content-type: multipart/mixed; boundary=x";
  EXPECT_EQ(FindNoCase(line, "BOUNDARY="), line + 31);
  EXPECT_EQ(FindNoCase(line, ""), nullptr);
  EXPECT_EQ(FindNoCase("ab", "abc"), nullptr);
  EXPECT_EQ(FindNoCase(nullptr, "a"), nullptr);
  EXPECT_EQ(FindNoCase("abc", nullptr), nullptr);
  // Bytes above 127 compare exactly.
  EXPECT_EQ(FindNoCase("x\xC9", "\xE9"), nullptr);
  // Explicit lengths bound the search.
  EXPECT_EQ(FindNoCase("abcdef", "def", 5), nullptr);
  EXPECT_NE(FindNoCase("abcdef", "dexx", -1, 2), nullptr);
}

struct FieldCase {
  const char* text;
  const char* separator;
  int field;
  std::size_t size;
  char escape;
  int result;
  const char* output;  // expected output; "<unchanged>" keeps the sentinel
};

TEST(GetField, Table) {
  const FieldCase cases[] = {
      {"winner\t7\t0", "\t", 1, 64, 0, 1, "winner"},
      {"winner\t7\t0", "\t", 2, 64, 0, 1, "7"},
      {"winner\t7\t0", "\t", 3, 64, 0, 1, "0"},
      {"tok\t5", "\t", 3, 64, 0, 1, "5"},  // past the end: the last field
      {"tok\t\t", "\t", 2, 64, 0, 1, ""},  // adjacent tabs: empty field
      {"\t5\t6", "\t", 1, 64, 0, 1, ""},   // empty first field
      {"nosep", "\t", 1, 64, 0, 1, "nosep"},
      {"nosep", "\t", 2, 64, 0, 0, "<unchanged>"},  // no separator, field 2
      {"nosep", "\t", 1, 5, 0, 0, ""},              // whole text does not fit
      {"abcd\tx", "\t", 1, 4, 0, 0, ""},            // field as long as the buffer
      {"abc\tx", "\t", 0, 64, 0, 1, "abc"},         // field 0 means 1
      {"aXbxc", "x", 2, 64, 0, 1, "b"},             // letter separators match either case
      {"a\\,b,c", ",", 1, 64, '\\', 1, "a\\,b"},    // escaped separator
      {"a\\,b,c", ",", 2, 64, '\\', 1, "c"},
      {"say \"hi there\" now", "\"", 2, 2047, 0, 1, "hi there"},
      {"say \"open", "\"", 2, 2047, 0, 1, "open"},
  };
  for (const FieldCase& c : cases) {
    char out[4096];
    std::strcpy(out, "<unchanged>");
    EXPECT_EQ(GetField(c.text, c.separator, c.field, out, c.size, c.escape), c.result)
        << c.text << " " << c.field;
    EXPECT_STREQ(out, c.output) << c.text << " " << c.field;
  }
}

TEST(GetParameterValue, QuotedAndPlainValues) {
  char out[256];
  ASSERT_EQ(GetParameterValue("Content-Type: multipart/mixed; Boundary=\"b1 x\"; x=y\r\n", "boundary=", out,
                              sizeof out),
            1);
  EXPECT_STREQ(out, "b1 x");
  ASSERT_EQ(GetParameterValue("\tboundary=  plain value ;rest", "boundary=", out, sizeof out), 1);
  EXPECT_STREQ(out, "plain value ");
  ASSERT_EQ(GetParameterValue("boundary=abc\r\n", "boundary=", out, sizeof out), 1);
  EXPECT_STREQ(out, "abc");
  std::strcpy(out, "keep");
  EXPECT_EQ(GetParameterValue("boundary=", "boundary=", out, sizeof out), 0);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(GetParameterValue("no key here", "boundary=", out, sizeof out), 0);
  EXPECT_STREQ(out, "keep");
  char small[4];
  ASSERT_EQ(GetParameterValue("boundary=abcdef", "boundary=", small, sizeof small), 1);
  EXPECT_STREQ(small, "abc");
}

TEST(ExtractBetween, ResultRecordFields) {
  const char* record = "<RESULT><WC>3</WC><WF>1</WF><SV>0.1</SV><CV>0.2</CV><SP>75.000000</SP></RESULT>";
  char out[1024] = "keep";
  const char* after = ExtractBetween(record, "<SP>", "</SP>", out, sizeof out);
  EXPECT_STREQ(out, "75.000000");
  EXPECT_STREQ(after, "</RESULT>");
  std::strcpy(out, "keep");
  EXPECT_EQ(ExtractBetween("<RESULT>FAIL</RESULT>", "<SP>", "</SP>", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(ExtractBetween("<SP>no close", "<SP>", "</SP>", out, sizeof out), nullptr);
  EXPECT_EQ(ExtractBetween("<sp>1</sp>", "<SP>", "</SP>", out, sizeof out), nullptr);  // case counts
  // Empty open tag: from the text's start.
  EXPECT_NE(ExtractBetween("abc</X>", "", "</X>", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "abc");
  // A value that does not fit is refused and the output kept.
  std::string big = "<A>" + std::string(1024, 'x') + "</A>";
  std::strcpy(out, "keep");
  EXPECT_EQ(ExtractBetween(big.c_str(), "<A>", "</A>", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "keep");
}

TEST(ExtractBetweenTruncating, CutsAndCopiesRest) {
  char out[8];
  EXPECT_NE(ExtractBetweenTruncating("<SP>123456789</SP>", "<SP>", "</SP>", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "1234567");
  EXPECT_EQ(ExtractBetweenTruncating("xx<SP>12", "<SP>", nullptr, out, sizeof out), nullptr);
  EXPECT_STREQ(out, "<SP>12");
  // A close tag overlapping the open tag leaves an empty value, never a
  // negative length.
  char wide[64];
  EXPECT_NE(ExtractBetweenTruncating("<AB>rest", "<AB>", "B>", wide, sizeof wide), nullptr);
  EXPECT_STREQ(wide, "");
}

TEST(CountPieces, Table) {
  EXPECT_EQ(CountPieces("a,b,c", ","), 3);
  EXPECT_EQ(CountPieces("", ","), 0);
  EXPECT_EQ(CountPieces(",a", ","), 1);  // an occurrence at the first character is not counted
  EXPECT_EQ(CountPieces(std::string(2000, ',').c_str(), ","), 1000);
  EXPECT_EQ(CountPieces("a,,,b", ",,"), 3);  // overlapping occurrences
}

struct MatchCase {
  const char* subject;
  const char* pattern;
  const char* delimiters;
  int result;
};

TEST(MatchPattern, Table) {
  const char* d = "\r\n,;";
  const MatchCase cases[] = {
      {"bob@example.com", "", d, 0},
      {"x@evilbob@example.comx", "bob@example.com", d, 0},  // inside a longer word
      {"a@b.c,bob@example.com,c@d.e", "BOB@example.com", d, 1},
      {"bob@example.com;x", "bob@example.com", d, 1},
      {"xbob@example.com,bob@example.com", "bob@example.com", d, 0},  // only the first occurrence counts
      {"joe@spam.test", "*@spam.test", d, 1},
      {"joe@spam.test;", "*@spam.test", d, 1},
      {"joe@spam.testx", "*@spam.test", d, 0},
      {"joe@spam.test", "joe*", d, 1},
      {"anything", "*", d, 1},
      {"joe@spam.test", "jim*", d, 0},
      {"a**b", "a**b", d, 1},  // two asterisks in a row: a plain search
      {"xa**by", "A**B", d, 1},
      {"ab", "a**c", d, 0},
      {"joe@spam.test", "*@spam.test", "", 1},
      {"joe@spam.test,", "*@spam.test", "", 0},  // empty delimiter set: must reach the end
      {"abc", "a*c", d, 1},
      {"abcx", "a*c", d, 0},
      {"ab", "b*", d, 0},  // first piece must start the subject
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(MatchPattern(c.subject, c.pattern, c.delimiters), c.result) << c.subject << " ~ " << c.pattern;
  }
}

}  // namespace
}  // namespace rurizuvod
