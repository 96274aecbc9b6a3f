// Outside text made safe for a terminal: every control escaped (raw and as
// UTF-8), well-formed UTF-8 kept, and the columns it takes.
#include "base/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace rurizuvod {
namespace {

TEST(PrintableText, EscapesEveryControlAndKeepsTheRest) {
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  } const cases[] = {
      {"plain", "Guaranteed url:www.example.com", "Guaranteed url:www.example.com"},
      {"clear screen", "a\x1b[2Jb", "a\\x1b[2Jb"},
      {"window title", "\x1b]0;pwned\x07", "\\x1b]0;pwned\\x07"},
      {"clipboard write", "\x1b]52;c;SGVsbG8=\x1b\\", "\\x1b]52;c;SGVsbG8=\\x1b\\"},
      {"line ends and tab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"raw C1 CSI",
       "x\x9b"
       "31m",
       "x\\x9b31m"},
      {"UTF-8 C1 CSI",
       "x\xc2\x9b"
       "31m",
       "x\\u009b31m"},
      {"UTF-8 NEL", "\xc2\x85", "\\u0085"},
      {"right-to-left override",
       "a\xe2\x80\xae"
       "b",
       "a\\u202eb"},
      {"bidi isolate", "\xe2\x81\xa6", "\\u2066"},
      {"line separator", "\xe2\x80\xa8", "\\u2028"},
      {"Latin-1 byte", "caf\xe9", "caf\\xe9"},
      {"overlong ESC", "\xc0\x9b", "\\xc0\\x9b"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"cut sequence", "\xe4\xb8", "\\xe4\\xb8"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"UTF-8 kept", "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \xc2\xa0",
       "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \xc2\xa0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PrintableText(c.in), c.out);
  }
}

// Every byte value alone: what comes out is printable ASCII or kept UTF-8.
TEST(PrintableText, NoSingleByteGetsThroughAsAControl) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string out = PrintableText(std::string(1, static_cast<char>(byte)));
    SCOPED_TRACE(byte);
    for (const char c : out) {
      const auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u >= 0x20 && u < 0x7f) << out;
    }
  }
}

TEST(PrintableText, CountsColumnsAndCutsWithoutSplittingACharacter) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::size_t within;  // the columns asked of PrefixWithinColumns
    std::size_t prefixBytes;
  } const cases[] = {
      {"token", 5, 3, 3},
      {"\xe4\xb8\xad\xe6\x96\x87", 4, 3, 3},  // two wide characters; the second does not fit
      {"e\xcc\x81", 1, 1, 3},                 // e and a combining acute: one column
      {"caf\xc3\xa9", 4, 4, 5},               //
      {"\xf0\x9f\x98\x80x", 3, 2, 4},         // an emoji is wide
      {"", 0, 5, 0},                          //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DisplayColumns(c.text), c.columns);
    EXPECT_EQ(PrefixWithinColumns(c.text, c.within), c.prefixBytes);
  }
}

}  // namespace
}  // namespace rurizuvod
