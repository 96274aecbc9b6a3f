// The word rules of the full-text tokenizer: decoded text in, tokens out.
//
// Contract: CutWords cuts a text into words and hands each kept word, with
// the caller's prefix in front, to a TokenStream. A word is a run of ASCII
// letters and digits, the joiners . - ' _ @ $ % and the letters of other
// scripts; every other byte, and every kind of white space (tab, vertical
// tab, form feed, line ends, no-break space, the wide spaces of Unicode) ends
// it. Joiners at either end are dropped (a leading "$" stays). A word is kept
// when it holds a letter (or starts with "$" and a digit) and prefix and word
// together are 3 to kFullTextTokenBytes bytes; a longer word is dropped
// whole. Invisible joiners (soft hyphen, zero-width characters) inside a word
// are skipped, and full-width ASCII letters and digits read as ASCII.
//
// Scripts written without spaces are cut differently: a run of CJK
// characters (ideographs, kana, Hangul) gives each pair of neighbouring
// characters as a token (a run of one gives that character). In UTF-8 text
// they are recognised by their code points; with TextScript::kDoubleByte a
// byte at or above 0x81 starts a two-byte character of a legacy charset
// (GB2312, Big5, EUC-KR, Shift_JIS and the like).
//
// A "http://" or "https://" address also gives its host name (lower case)
// and the host's registered domain as tokens "url:<host>", and an e-mail
// address gives its domain as a word of its own. The cut is the same for
// training and for scoring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rurizuvod {

// The longest token the full-text tokenizer emits: the classic tokenizer's
// limit, which every dictionary form accepts.
inline constexpr std::size_t kFullTextTokenBytes = 30;

enum class TextScript {
  kUtf8,        // UTF-8 where valid; other high bytes are letters of an 8-bit charset
  kDoubleByte,  // a legacy CJK charset: a byte at or above 0x81 and the next are one character
};

// The tokens of one message in order, one per line, up to a count.
class TokenStream {
 public:
  TokenStream(std::string& out, int32_t maxTokens) : out_(out), max_(maxTokens) {}

  // Adds prefix + word when the two make 3 to kFullTextTokenBytes bytes and
  // the stream is not full. The cut never gives a word holding a line end,
  // a tab, a space or a zero byte (the stream's separator and the bytes a
  // dictionary line cannot carry).
  void Add(std::string_view prefix, std::string_view word);
  bool full() const { return count_ >= max_; }
  int32_t count() const { return count_; }

 private:
  std::string& out_;
  int32_t max_;
  int32_t count_ = 0;
};

void CutWords(std::string_view text, std::string_view prefix, TextScript script, TokenStream& tokens);

// The script a MIME charset name asks for: kDoubleByte for the legacy CJK
// charsets, kUtf8 for every other name (and none).
TextScript ScriptOfCharset(std::string_view charset);

// Whether 8-bit text is in a legacy CJK charset all the same: it holds at
// least 16 high bytes that are not UTF-8, a fifth or more of its bytes that
// are not white space (spam in such a charset often declares none, or a
// Latin one).
bool LooksLikeDoubleByteText(std::string_view text);

}  // namespace rurizuvod
