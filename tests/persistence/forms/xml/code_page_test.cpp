// Windows-1252 <-> UTF-8 conversion of token texts.
#include "persistence/forms/xml/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace rurizuvod {
namespace {

TEST(CodePage, EveryByteComesBackUnchanged) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  std::string utf8 = AnsiToUtf8(all);
  EXPECT_EQ(Utf8ToAnsi(utf8), all);
  char buffer[256];
  ASSERT_TRUE(Utf8ToAnsi(utf8, buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), all);
}

TEST(CodePage, MapsBytesToTheirCharacters) {
  struct Case {
    std::string ansi;
    std::string utf8;
  };
  const Case cases[] = {
      {"winner", "winner"}, {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x81", "\xC2\x81"},                            // the five undefined bytes keep their number
      {"\x8D", "\xC2\x8D"}, {"\x8F", "\xC2\x8F"},       {"\x90", "\xC2\x90"},
      {"\x9D", "\xC2\x9D"}, {"\x9F", "\xC5\xB8"},  // Y with diaeresis
      {"\xA0", "\xC2\xA0"}, {"caf\xE9", "caf\xC3\xA9"}, {"\xFF", "\xC3\xBF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
  }
}

TEST(CodePage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string ansi;
  };
  const Case cases[] = {
      {"\xC4\x80x", "?x"},        // A with macron: not in the code page
      {"\xE4\xB8\xAD", "?"},      // a CJK character
      {"\xF0\x9F\x98\x80", "?"},  // outside the basic plane
      {"a\xFF"
       "b",
       "a?b"},        // a byte that starts no sequence
      {"\xC3", "?"},  // a cut sequence
      {"\xE2\x82"
       "A",
       "??A"},                  // a broken sequence
      {"\xC0\xAF", "??"},       // an overlong form
      {"\xED\xA0\x80", "???"},  // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
}

TEST(CodePage, FixedBufferRefusesWhatDoesNotFit) {
  // 30 characters of two UTF-8 bytes each fit a 31-byte buffer as 30 bytes.
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "\xC3\xA9";
  char buffer[31];
  ASSERT_TRUE(Utf8ToAnsi(thirty, buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), std::string(30, '\xE9'));

  ASSERT_FALSE(Utf8ToAnsi(thirty + "x", buffer, sizeof buffer));
  EXPECT_EQ(buffer[0], '\0');
  ASSERT_TRUE(Utf8ToAnsi("", buffer, sizeof buffer));
  EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
}  // namespace rurizuvod
