// The full-text word rules on decoded text: what makes a word, joiners,
// addresses, and the two-byte rule of legacy CJK charsets.
#include "message/full_text_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rurizuvod {
namespace {

std::vector<std::string> Cut(std::string_view text, std::string_view prefix = "",
                             TextScript script = TextScript::kUtf8, int32_t most = 1000) {
  std::string stream;
  TokenStream tokens(stream, most);
  CutWords(text, prefix, script, tokens);
  std::vector<std::string> out;
  for (std::size_t at = 0, end; (end = stream.find('\n', at)) != std::string::npos; at = end + 1) {
    out.push_back(stream.substr(at, end - at));
  }
  return out;
}

TEST(FullTextWords, Table) {
  using V = std::vector<std::string>;
  const struct {
    const char* name;
    std::string text;
    std::string prefix;
    TextScript script;
    V tokens;
  } cases[] = {
      {"joiners inside stay, at the ends go", "--don't. -end- 'quoted' e.g.", "", TextScript::kUtf8,
       V{"don't", "end", "quoted", "e.g"}},
      {"numbers alone go, money stays", "2002 12.50 $100 $x 3rd", "", TextScript::kUtf8, V{"$100", "3rd"}},
      {"too short or too long", "ab abc " + std::string(31, 'x'), "", TextScript::kUtf8, V{"abc"}},
      {"the prefix counts toward the length", "abcdefghijklmnopqrstuvwxy abcdefghijklmnopqrstuvwxyz",
       "from:", TextScript::kUtf8, V{"from:abcdefghijklmnopqrstuvwxy"}},
      {"an address and its domain", "mail john.doe@example.com now", "", TextScript::kUtf8,
       V{"mail", "john.doe@example.com", "example.com", "now"}},
      {"a link gives its host and registered domain", "see https://www.Shop.example.co.uk/buy?x=1", "",
       TextScript::kUtf8,
       V{"see", "url:www.shop.example.co.uk", "url:example.co.uk", "https", "www.Shop.example.co.uk", "buy"}},
      {"a link to an address in digits", "http://10.1.2.3/x", "", TextScript::kUtf8,
       V{"url:10.1.2.3", "http"}},
      {"punctuation and symbols of Unicode cut", "one\xe2\x80\x94two\xe2\x80\x9cthree\xe2\x80\x9d", "",
       TextScript::kUtf8, V{"one", "two", "three"}},
      {"accented letters are letters", "na\xc3\xafve r\xc3\xa9sum\xc3\xa9", "", TextScript::kUtf8,
       V{"na\xc3\xafve", "r\xc3\xa9sum\xc3\xa9"}},
      {"two-byte characters of a legacy charset, paired", "\xb0\xa1\xb0\xa2\xb0\xa3 ok", "",
       TextScript::kDoubleByte, V{"\xb0\xa1\xb0\xa2", "\xb0\xa2\xb0\xa3"}},
      {"a two-byte character never takes a control byte", "\xb0\n\xb0\xa1\xb0\xa2", "",
       TextScript::kDoubleByte, V{"\xb0\xa1\xb0\xa2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Cut(c.text, c.prefix, c.script), c.tokens) << c.name;
}

TEST(FullTextWords, TheStreamStopsWhenFull) {
  EXPECT_EQ(Cut("alpha beta gamma delta", "", TextScript::kUtf8, 2),
            (std::vector<std::string>{"alpha", "beta"}));
}

TEST(FullTextWords, LegacyCjkTextIsRecognisedByItsBytes) {
  const struct {
    std::string text;
    bool doubleByte;
  } cases[] = {
      {std::string(8, '\xd6') + std::string(8, '\xd0'), true},
      {"plain ascii text", false},
      {"caf\xe9 na\xefve r\xe9sum\xe9 and many more words of English around them", false},
      {std::string(20, 'x') + "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeDoubleByteText(c.text), c.doubleByte) << c.text;
}

}  // namespace
}  // namespace rurizuvod
