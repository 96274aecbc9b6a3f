// The full-text word rules on decoded text: what makes a word, joiners,
// long words, addresses and links, and the two-byte rule of legacy CJK
// charsets.
#include "message/full_text_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rurizuvod {
namespace {

// TokenStream appends each token to stream followed by '\n' and holds at most `most` of them. The
// loop splits on '\n' to recover the tokens, in the order they were emitted.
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

// Each case lists every token in order, so both what is kept and what is dropped are checked.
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
      {"too short, or too long: then its kind and length in tens", "ab abc " + std::string(31, 'x'), "",
       TextScript::kUtf8, V{"abc", "long:a30"}},
      {"the prefix counts toward the length", "abcdefghijklmnopqrstuvwxy abcdefghijklmnopqrstuvwxyz",
       "from:", TextScript::kUtf8, V{"from:abcdefghijklmnopqrstuvwxy", "from:long:a20"}},
      {"long words of every kind, lengths past the word buffer and the last bucket",
       "Q" + std::string(44, 'x') + " 7" + std::string(60, 'y') + " \xc3\xa9" + std::string(40, 'z') + " " +
           std::string(500, 'w') + " --" + std::string(33, 'v') + "-- $" + std::string(40, '9'),
       "", TextScript::kUtf8, V{"long:c40", "long:d60", "long:o40", "long:a200", "long:a30", "long:o40"}},
      {"a long address still gives its domain", "someone.with.a.very.long.name@example.com", "",
       TextScript::kUtf8, V{"long:a40", "example.com"}},
      {"an address and its domain", "mail john.doe@example.com now", "", TextScript::kUtf8,
       V{"mail", "john.doe@example.com", "example.com", "now"}},
      {"a link gives its host and registered domain", "see https://www.Shop.example.co.uk/buy?x=1", "",
       TextScript::kUtf8, V{"see", "url:www.shop.example.co.uk", "url:example.co.uk", "https", "buy"}},
      {"the host after a user name is not a word either; a link without a host cuts as text",
       "http://user@mail.example.org/inbox http:// http://-/x", "", TextScript::kUtf8,
       V{"url:mail.example.org", "url:example.org", "http", "inbox", "http", "http"}},
      {"a link to an address in digits", "http://10.1.2.3/x", "", TextScript::kUtf8,
       V{"url:10.1.2.3", "http"}},
      {"registered domains by the public suffix list", "http://www.bmw.de http://a.b.example.blogspot.com",
       "", TextScript::kUtf8,
       V{"url:www.bmw.de", "url:bmw.de", "http", "url:a.b.example.blogspot.com", "url:example.blogspot.com",
         "http"}},
      {"a public suffix or a single label is its own registered domain",
       "https://co.uk https://localhost https://city.kawasaki.jp", "", TextScript::kUtf8,
       V{"url:co.uk", "https", "url:localhost", "https", "url:city.kawasaki.jp", "https"}},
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

// With room for 2 tokens, the first two are kept and the rest are dropped.
TEST(FullTextWords, TheStreamStopsWhenFull) {
  EXPECT_EQ(Cut("alpha beta gamma delta", "", TextScript::kUtf8, 2),
            (std::vector<std::string>{"alpha", "beta"}));
}

// Sixteen high bytes give true. Latin-1 accents scattered through English words give false, and so
// does multi-byte UTF-8 after twenty ASCII letters.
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
  // The text is streamed after the failure message, so a failing case shows which input it was.
  for (const auto& c : cases) EXPECT_EQ(LooksLikeDoubleByteText(c.text), c.doubleByte) << c.text;
}

}  // namespace
}  // namespace rurizuvod
