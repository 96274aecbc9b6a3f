// Cutting decoded text into the full-text tokenizer's words, CJK pairs and
// address hosts.
#include "message/full_text_words.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/ascii_case.h"
#include "platform/text/public_suffix.h"

namespace rurizuvod {
namespace {

enum class ByteClass : uint8_t { kBreak, kLetter, kDigit, kJoiner, kHigh };

constexpr std::array<ByteClass, 256> MakeClasses() {
  std::array<ByteClass, 256> table{};
  for (auto& c : table) c = ByteClass::kBreak;
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = ByteClass::kLetter;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = ByteClass::kLetter;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = ByteClass::kDigit;
  for (char c : {'.', '-', '\'', '_', '@', '$', '%'})
    table[static_cast<unsigned char>(c)] = ByteClass::kJoiner;
  for (int c = 0x80; c <= 0xff; ++c) table[static_cast<std::size_t>(c)] = ByteClass::kHigh;
  return table;
}

constexpr std::array<ByteClass, 256> kClasses = MakeClasses();

ByteClass ClassOf(unsigned char c) { return kClasses[c]; }

bool IsJoiner(char c) { return ClassOf(static_cast<unsigned char>(c)) == ByteClass::kJoiner; }

// The registered domain of a host name (lower case, NUL after it) by the
// Public Suffix List built into libpsl: bmw.de for www.bmw.de, example.co.uk
// for www.example.co.uk; the whole name when it is an address in digits, a
// public suffix itself or a name the list cannot place.
std::string_view RegisteredDomain(const char* host, std::size_t length) {
  const std::string_view whole(host, length);
  if (whole.find_first_not_of("0123456789.") == std::string_view::npos) return whole;
  const char* registered = RegistrableDomain(host);
  if (registered == nullptr) return whole;
  return whole.substr(static_cast<std::size_t>(registered - host));
}

// Long words are told apart by length up to this many bytes.
constexpr std::size_t kLongWordTensCap = 200;

// A word too long to keep says that it was there, by the kind of its first
// byte and its length in tens: random strings, encoded blocks and long
// addresses are common in spam and rare in what people write.
void AddLongWord(std::string_view prefix, std::string_view word, std::size_t length, TokenStream& tokens) {
  const auto first = static_cast<unsigned char>(word.front());
  const char kind = (first >= 'a' && first <= 'z')   ? 'a'
                    : (first >= 'A' && first <= 'Z') ? 'c'
                    : (first >= '0' && first <= '9') ? 'd'
                                                     : 'o';
  const std::size_t tens = std::min(length, kLongWordTensCap) / 10 * 10;
  char token[16];
  std::size_t size = 0;
  for (const char c : std::string_view("long:")) token[size++] = c;
  token[size++] = kind;
  char digits[4];
  std::size_t count = 0;
  for (std::size_t v = tens; v > 0 || count == 0; v /= 10) digits[count++] = static_cast<char>('0' + v % 10);
  while (count > 0) token[size++] = digits[--count];
  tokens.Add(prefix, std::string_view(token, size));
}

// One word being gathered; longer than the buffer means too long to keep.
class Word {
 public:
  void Push(char c) {
    if (length_ < sizeof bytes_) bytes_[length_] = c;
    ++length_;
    const auto k = ClassOf(static_cast<unsigned char>(c));
    telling_ = telling_ || k == ByteClass::kLetter || k == ByteClass::kHigh;
  }
  void Push(std::string_view bytes) {
    for (char c : bytes) Push(c);
  }
  // A run of ASCII word bytes at once.
  void PushRun(const char* run, std::size_t length, bool hasLetter) {
    if (length_ < sizeof bytes_)
      std::memcpy(bytes_ + length_, run, std::min(length, sizeof bytes_ - length_));
    length_ += length;
    telling_ = telling_ || hasLetter;
  }
  bool empty() const { return length_ == 0; }

  // Hands the word to the stream by the keeping rules, and starts afresh.
  void Finish(std::string_view prefix, TokenStream& tokens) {
    if (length_ > sizeof bytes_) {
      if (telling_) AddLongWord(prefix, std::string_view(bytes_, sizeof bytes_), length_, tokens);
    } else if (length_ > 0) {
      Emit(prefix, tokens);
    }
    length_ = 0;
    telling_ = false;
  }

 private:
  void Emit(std::string_view prefix, TokenStream& tokens) const {
    std::string_view word(bytes_, length_);
    while (!word.empty() && IsJoiner(word.front()) && word.front() != '$') word.remove_prefix(1);
    while (!word.empty() && IsJoiner(word.back())) word.remove_suffix(1);
    if (word.empty()) return;
    const bool money = word.size() > 1 && word[0] == '$' && word[1] >= '0' && word[1] <= '9';
    if (!telling_ && !money) return;
    if (prefix.size() + word.size() > kFullTextTokenBytes) {
      AddLongWord(prefix, word, word.size(), tokens);
    } else {
      tokens.Add(prefix, word);
    }
    // An address's domain counts on its own too: mail from a new sender of
    // a known domain still tells.
    const std::size_t at = word.rfind('@');
    if (at != std::string_view::npos && at > 0) {
      const std::string_view domain = word.substr(at + 1);
      if (domain.find('.') != std::string_view::npos) tokens.Add(prefix, domain);
    }
  }

  char bytes_[48] = {};
  std::size_t length_ = 0;
  bool telling_ = false;
};

// Decodes the UTF-8 character at text[i]; 0 bytes when it is not valid.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, uint32_t* codePoint) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  uint32_t cp = 0;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2;
    cp = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3;
    cp = b0 & 0x0f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3f);
  }
  // Overlong forms and surrogates are not valid.
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
      (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  *codePoint = cp;
  return length;
}

enum class CharKind { kCjk, kInvisible, kSpaceOrPunctuation, kFullWidthAscii, kLetter };

struct CodeRange {
  uint32_t first;
  uint32_t last;
  CharKind kind;
};

// Code points that are not letters of a spaced script, first match wins
// (the soft hyphen, inside the first range, is tested before the table).
constexpr CodeRange kCodeRanges[] = {
    {0x00a0, 0x00bf, CharKind::kSpaceOrPunctuation},  // no-break space, Latin-1 signs
    {0x00d7, 0x00d7, CharKind::kSpaceOrPunctuation},
    {0x00f7, 0x00f7, CharKind::kSpaceOrPunctuation},
    {0x1680, 0x1680, CharKind::kSpaceOrPunctuation},
    {0x200b, 0x200d, CharKind::kInvisible},
    {0x2060, 0x2060, CharKind::kInvisible},
    {0x2000, 0x2bff, CharKind::kSpaceOrPunctuation},  // spaces, punctuation, symbols, arrows
    {0x2e00, 0x2e7f, CharKind::kSpaceOrPunctuation},
    {0x2e80, 0x2fdf, CharKind::kCjk},
    {0x3000, 0x303f, CharKind::kSpaceOrPunctuation},  // ideographic space and punctuation
    {0x3040, 0x31ff, CharKind::kCjk},                 // kana, bopomofo, Hangul jamo
    {0x3200, 0x33ff, CharKind::kSpaceOrPunctuation},  // enclosed and compatibility signs
    {0x3400, 0x4dbf, CharKind::kCjk},
    {0x4e00, 0x9fff, CharKind::kCjk},
    {0xa960, 0xa97f, CharKind::kCjk},
    {0xac00, 0xd7ff, CharKind::kCjk},  // Hangul syllables and jamo
    {0xe000, 0xf8ff, CharKind::kSpaceOrPunctuation},
    {0xf900, 0xfaff, CharKind::kCjk},
    {0xfe00, 0xfe0f, CharKind::kInvisible},
    {0xfe10, 0xfe6f, CharKind::kSpaceOrPunctuation},
    {0xfeff, 0xfeff, CharKind::kInvisible},
    {0xff01, 0xff5e, CharKind::kFullWidthAscii},
    {0xff5f, 0xff65, CharKind::kSpaceOrPunctuation},
    {0xff66, 0xffdc, CharKind::kCjk},  // half-width kana and Hangul
    {0xffe0, 0xffff, CharKind::kSpaceOrPunctuation},
    {0x1f000, 0x1faff, CharKind::kSpaceOrPunctuation},  // emoji and pictographs
    {0x20000, 0x3ffff, CharKind::kCjk},
};

CharKind KindOf(uint32_t cp) {
  if (cp == 0x00ad) return CharKind::kInvisible;
  for (const CodeRange& range : kCodeRanges) {
    if (cp >= range.first && cp <= range.last) return range.kind;
  }
  return CharKind::kLetter;
}

// Gives each pair of neighbouring characters of a run as a token (a run of
// one gives its character). `next` finds the length of the character at a
// position, 0 once the run ends.
template <typename NextCharacter>
std::size_t CutCharacterRun(std::string_view text, std::size_t i, std::string_view prefix,
                            TokenStream& tokens, NextCharacter&& next) {
  std::size_t previous = i;
  std::size_t previousLength = next(i);
  i += previousLength;
  bool paired = false;
  for (std::size_t length; i < text.size() && (length = next(i)) > 0; i += length) {
    tokens.Add(prefix, text.substr(previous, i + length - previous));
    paired = true;
    previous = i;
  }
  if (!paired) tokens.Add(prefix, text.substr(previous, previousLength));
  return i;
}

std::size_t CutUtf8CjkRun(std::string_view text, std::size_t i, std::string_view prefix,
                          TokenStream& tokens) {
  return CutCharacterRun(text, i, prefix, tokens, [text](std::size_t at) -> std::size_t {
    uint32_t cp = 0;
    const std::size_t length = DecodeUtf8(text, at, &cp);
    return length > 0 && KindOf(cp) == CharKind::kCjk ? length : 0;
  });
}

std::size_t CutDoubleByteRun(std::string_view text, std::size_t i, std::string_view prefix,
                             TokenStream& tokens) {
  return CutCharacterRun(text, i, prefix, tokens, [text](std::size_t at) -> std::size_t {
    // Every such charset's second byte is at or above 0x40, so a token never
    // holds a space, a tab or a line end.
    if (at + 1 >= text.size() || static_cast<unsigned char>(text[at]) < 0x81 ||
        static_cast<unsigned char>(text[at + 1]) < 0x40)
      return 0;
    return 2;
  });
}

bool StartsWithAt(std::string_view text, std::size_t i, std::string_view literal) {
  if (text.size() - i < literal.size()) return false;
  for (std::size_t k = 0; k < literal.size(); ++k) {
    if (FoldAscii(text[i + k]) != literal[k]) return false;
  }
  return true;
}

bool IsHostByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The host of an address starting at text[i] as "url:" tokens: the whole
// host, and its registered domain (RegisteredDomain). Gives where the
// host ends in `text`, 0 when the address has none.
std::size_t AddUrlHost(std::string_view text, std::size_t i, TokenStream& tokens) {
  std::size_t start = i + (StartsWithAt(text, i, "https://") ? 8 : 7);
  std::size_t end = start;
  while (end < text.size() && IsHostByte(text[end])) ++end;
  // user@host: the host is after the "@".
  if (end < text.size() && text[end] == '@') {
    start = end + 1;
    end = start;
    while (end < text.size() && IsHostByte(text[end])) ++end;
  }
  while (end > start && (text[end - 1] == '.' || text[end - 1] == '-')) --end;
  if (end == start || end - start > 64) return 0;
  char host[66];
  std::size_t length = 0;
  for (std::size_t k = start; k < end; ++k) host[length++] = FoldAscii(text[k]);
  host[length] = '\0';
  const std::string_view whole(host, length);
  tokens.Add("url:", whole);
  const std::string_view registered = RegisteredDomain(host, length);
  if (registered.size() < whole.size()) tokens.Add("url:", registered);
  return end;
}

}  // namespace

void TokenStream::Add(std::string_view prefix, std::string_view word) {
  const std::size_t total = prefix.size() + word.size();
  if (full() || total < 3 || total > kFullTextTokenBytes || word.empty()) return;
  out_.append(prefix);
  out_.append(word);
  out_.push_back('\n');
  ++count_;
}

void CutWords(std::string_view text, std::string_view prefix, TextScript script, TokenStream& tokens) {
  Word word;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && !tokens.full()) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (ClassOf(c)) {
      case ByteClass::kLetter:
      case ByteClass::kDigit:
      case ByteClass::kJoiner: {
        // The run of ASCII word bytes from here, in one step.
        bool hasLetter = false;
        std::size_t hostEnd = 0;
        std::size_t end = i;
        for (; end < n; ++end) {
          const auto b = static_cast<unsigned char>(text[end]);
          const ByteClass k = ClassOf(b);
          if (k == ByteClass::kLetter) {
            hasLetter = true;
            if ((b == 'h' || b == 'H') &&
                (StartsWithAt(text, end, "http://") || StartsWithAt(text, end, "https://")))
              hostEnd = AddUrlHost(text, end, tokens);
          } else if (k != ByteClass::kDigit && k != ByteClass::kJoiner) {
            break;
          }
        }
        word.PushRun(text.data() + i, end - i, hasLetter);
        i = end;
        // A link's host gave its "url:" tokens: it is not a word as well,
        // which would count the same evidence a third time.
        if (hostEnd > i) {
          word.Finish(prefix, tokens);
          i = hostEnd;
        }
        continue;
      }
      case ByteClass::kBreak:
        word.Finish(prefix, tokens);
        ++i;
        continue;
      case ByteClass::kHigh:
        break;
    }
    if (script == TextScript::kDoubleByte && c >= 0x81 && i + 1 < n &&
        static_cast<unsigned char>(text[i + 1]) >= 0x40) {
      word.Finish(prefix, tokens);
      i = CutDoubleByteRun(text, i, prefix, tokens);
      continue;
    }
    uint32_t cp = 0;
    const std::size_t length = DecodeUtf8(text, i, &cp);
    if (length == 0) {  // a letter of an 8-bit charset, or its no-break space
      if (c == 0xa0) {
        word.Finish(prefix, tokens);
      } else {
        word.Push(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    switch (KindOf(cp)) {
      case CharKind::kCjk:
        word.Finish(prefix, tokens);
        i = CutUtf8CjkRun(text, i, prefix, tokens);
        continue;
      case CharKind::kInvisible:
        break;
      case CharKind::kSpaceOrPunctuation:
        word.Finish(prefix, tokens);
        break;
      case CharKind::kFullWidthAscii: {
        const auto ascii = static_cast<char>(cp - 0xfee0);
        const ByteClass k = ClassOf(static_cast<unsigned char>(ascii));
        if (k == ByteClass::kLetter || k == ByteClass::kDigit) {
          word.Push(ascii);
        } else {
          word.Finish(prefix, tokens);
        }
        break;
      }
      case CharKind::kLetter:
        word.Push(text.substr(i, length));
        break;
    }
    i += length;
  }
  word.Finish(prefix, tokens);
}

TextScript ScriptOfCharset(std::string_view charset) {
  static constexpr const char* kDoubleByteCharsets[] = {
      "gb2312", "gbk",   "gb18030",     "big5",      "big5-hkscs", "euc-kr", "euc-jp", "ks_c_5601-1987",
      "cp936",  "cp949", "cp950",       "shift_jis", "shift-jis",  "sjis",   "x-sjis", "windows-31j",
      "cp932",  "x-gbk", "windows-936", "x-euc-tw",  "euc-tw",     "uhc",    "johab",  "iso-2022-jp"};
  for (const char* name : kDoubleByteCharsets) {
    if (charset.size() == std::strlen(name) && StartsWithAt(charset, 0, name)) return TextScript::kDoubleByte;
  }
  return TextScript::kUtf8;
}

bool LooksLikeDoubleByteText(std::string_view text) {
  std::size_t stray = 0;  // high bytes outside valid UTF-8
  std::size_t printed = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c > ' ') ++printed;
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const std::size_t length = DecodeUtf8(text, i, &cp);
    if (length == 0) {
      ++stray;
      ++printed;
      ++i;
    } else {
      printed += length;
      i += length;
    }
  }
  return stray >= 16 && stray * 5 >= printed;
}

}  // namespace rurizuvod
