// Field names, parameters, encoded words and ISO-2022-JP for the full-text
// tokenizer's MIME reading.
#include "message/mime_header.h"

#include "base/ascii_case.h"
#include "message/base64.h"
#include "message/quoted_printable.h"

namespace rurizuvod {
namespace mime_detail {

// Finds the first colon and accepts the line as a field only when that colon sits at position 1 to
// 76 and every byte before it is printable ASCII other than space; for "Subject: hi" it stores 7
// in `colon`. A name containing a space, tab or byte of 0x7f or more is refused.
bool IsFieldName(std::string_view line, std::size_t* colon) {
  const std::size_t at = line.find(':');
  if (at == 0 || at == std::string_view::npos || at > 76) return false;
  for (std::size_t i = 0; i < at; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c <= ' ' || c >= 0x7f) return false;
  }
  *colon = at;
  return true;
}

// Strips space, tab, CR and LF from both ends; a value of nothing but white space gives an empty
// view.
std::string_view TrimSpace(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace mime_detail

namespace {

// How far past an encoded word's second "?" the closing "?=" is looked for.
constexpr std::size_t kLongestEncodedText = 256;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string_view ParameterOf(std::string_view value, std::string_view name) {
  // The bound leaves at least one character after the name, room for the "=" that must follow it.
  for (std::size_t i = 0; i + name.size() < value.size(); ++i) {
    if (!EqualNoCase(value.substr(i, name.size()), name)) continue;
    // The name must stand after ";" or white space, and "=" must follow it.
    if (i > 0 && value[i - 1] != ';' && !IsSpace(value[i - 1])) continue;
    std::size_t j = i + name.size();
    while (j < value.size() && IsSpace(value[j])) ++j;
    if (j >= value.size() || value[j] != '=') continue;
    ++j;
    while (j < value.size() && IsSpace(value[j])) ++j;
    // A quoted value runs to the next double quote, or to the end of the value when none closes
    // it; for `multipart/mixed; boundary="abc"` and "boundary" the result is abc.
    if (j < value.size() && value[j] == '"') {
      const std::size_t end = value.find('"', j + 1);
      return value.substr(j + 1, (end == std::string_view::npos ? value.size() : end) - j - 1);
    }
    std::size_t end = j;
    while (end < value.size() && value[end] != ';' && !IsSpace(value[end])) ++end;
    return value.substr(j, end - j);
  }
  return {};
}

void MediaTypeOf(std::string_view value, std::string& out) {
  out.clear();
  for (char c : value) {
    if (c == ';' || IsSpace(c)) break;
    out.push_back(FoldAscii(c));
  }
}

void DecodeEncodedWords(std::string_view value, std::string& out, std::string& charset) {
  std::size_t i = 0;
  // Holds a position only while the last thing appended was a decoded word, so that white space
  // alone between it and the next encoded word is dropped.
  std::size_t pendingSpace = std::string_view::npos;  // white space after an encoded word
  while (i < value.size()) {
    const std::size_t start = value.find("=?", i);
    if (start == std::string_view::npos) break;
    // =?charset?X?text?=
    const std::size_t q1 = value.find('?', start + 2);
    const std::size_t q2 = q1 == std::string_view::npos ? q1 : value.find('?', q1 + 1);
    // An encoded word is short (75 characters at most, more allowed here):
    // its end is looked for nearby only, so a value full of "=?" takes one pass.
    const std::size_t end =
        q2 == std::string_view::npos ? q2 : value.substr(0, q2 + 1 + kLongestEncodedText).find("?=", q2 + 1);
    // No closing "?=" in reach, or an encoding field longer than one letter: the "=?" is copied as
    // plain text and the scan goes on two characters later.
    if (end == std::string_view::npos || q2 != q1 + 2) {
      out.append(value.substr(i, start + 2 - i));
      i = start + 2;
      pendingSpace = std::string_view::npos;
      continue;
    }
    const std::string_view between = value.substr(i, start - i);
    const bool onlySpace = mime_detail::TrimSpace(between).empty();
    if (!(pendingSpace != std::string_view::npos && onlySpace)) out.append(between);
    const char encoding = FoldAscii(value[q1 + 1]);
    const std::string_view text = value.substr(q2 + 1, end - q2 - 1);
    std::string_view name = value.substr(start + 2, q1 - start - 2);
    // "utf-8*en" keeps only "utf-8".
    name = name.substr(0, name.find('*'));  // a language suffix
    charset.assign(name);
    for (char& c : charset) c = FoldAscii(c);
    if (encoding == 'b') {
      DecodeBase64Text(text, out);
    } else if (encoding == 'q') {
      std::string underscored(text);
      for (char& c : underscored) {
        if (c == '_') c = ' ';
      }
      DecodeQuotedPrintableText(underscored, out);
    } else {
      // An encoding letter other than B or Q keeps the whole word as written.
      out.append(value.substr(start, end + 2 - start));
    }
    i = end + 2;
    pendingSpace = i;
  }
  // The text after the last encoded word, or the whole value when it has none.
  if (i < value.size()) out.append(value.substr(i));
}

bool HasIso2022Escapes(std::string_view text) {
  for (std::size_t at = text.find('\x1b'); at != std::string_view::npos; at = text.find('\x1b', at + 1)) {
    if (at + 2 < text.size() && text[at + 1] == '$' && (text[at + 2] == 'B' || text[at + 2] == '@'))
      return true;
  }
  return false;
}

// ESC $ switches into two-byte mode (skipping 3 bytes, or 4 for ESC $ ( X); any other ESC with two
// bytes after it switches out. An ESC among the last two bytes is copied as an ordinary byte.
void ConvertIso2022Jp(std::string_view text, std::string& out) {
  bool twoByte = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\x1b' && i + 2 < text.size()) {
      if (text[i + 1] == '$') {
        twoByte = true;
        // ESC $ ( D names a set with one more byte.
        i += text[i + 2] == '(' && i + 3 < text.size() ? 4 : 3;
      } else {
        twoByte = false;
        i += 3;
      }
      continue;
    }
    // Each pair of printable bytes in two-byte mode gets the high bit: 0x30 0x21 becomes 0xB0
    // 0xA1. A lone printable byte falls through unchanged.
    if (twoByte && c > ' ' && c < 0x7f && i + 1 < text.size() && text[i + 1] > ' ' && text[i + 1] < 0x7f) {
      out.push_back(static_cast<char>(static_cast<unsigned char>(c) | 0x80));
      out.push_back(static_cast<char>(static_cast<unsigned char>(text[i + 1]) | 0x80));
      i += 2;
      continue;
    }
    // A line end ends two-byte mode.
    if (c == '\n') twoByte = false;
    out.push_back(c);
    ++i;
  }
}

}  // namespace rurizuvod
