// The header lines the milter spools for the engine.
#include "milter/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace rurizuvod::milter {
namespace {

// With leadingSpace true the value follows the colon as given; with false, one space goes before a
// non-empty value. Bare LF breaks become CRLF, existing CRLF stays single, and every line ends
// with CRLF.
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

}  // namespace
}  // namespace rurizuvod::milter
