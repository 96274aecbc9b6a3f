// HTML to text for the full-text tokenizer: tags, comments, scripts, styles,
// attributes worth keeping and character references.
#include "message/html_document_text.h"

#include <algorithm>
#include <cstdint>

#include "base/ascii_case.h"
#include "message/html_entity_table.h"

namespace rurizuvod {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Finds `literal` (lower case) from `from` on, ignoring ASCII case.
std::size_t FindFolded(std::string_view text, std::string_view literal, std::size_t from) {
  if (literal.empty() || text.size() < literal.size()) return std::string_view::npos;
  for (std::size_t i = from; i + literal.size() <= text.size(); ++i) {
    if (FoldAscii(text[i]) == literal[0] && EqualNoCase(text.substr(i, literal.size()), literal)) return i;
  }
  return std::string_view::npos;
}

// Elements whose tags stand inside words: they leave nothing in their place.
constexpr std::string_view kInlineElements[] = {
    "a", "abbr", "b",     "big",  "code",   "em",     "font", "i",   "ins", "del", "kbd", "mark", "q",
    "s", "samp", "small", "span", "strike", "strong", "sub",  "sup", "tt",  "u",   "var", "wbr",  "o:p"};

bool IsInline(std::string_view name) {
  for (std::string_view element : kInlineElements) {
    if (EqualNoCase(name, element)) return true;
  }
  return false;
}

// Attributes whose values are text worth keeping.
constexpr std::string_view kKeptAttributes[] = {"href", "src", "alt"};

bool IsKeptAttribute(std::string_view name) {
  for (std::string_view attribute : kKeptAttributes) {
    if (EqualNoCase(name, attribute)) return true;
  }
  return false;
}

// The longest name HTML gives a character reference
// ("CounterClockwiseContourIntegral").
constexpr std::size_t kLongestReferenceName = 32;

void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
    out.push_back(' ');
  } else if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// Decodes the reference at text[i] ("&..."), appends its text and returns
// the position after it; a "&" that starts no reference is itself.
std::size_t AppendReference(std::string_view text, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  if (j < text.size() && text[j] == '#') {
    ++j;
    const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
    if (hex) ++j;
    uint32_t value = 0;
    const std::size_t digits = j;
    for (; j < text.size() && j - digits < 8; ++j) {
      const char c = FoldAscii(text[j]);
      uint32_t digit = 0;
      if (IsAsciiDigit(c)) {
        digit = static_cast<uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else {
        break;
      }
      value = value * (hex ? 16 : 10) + digit;
    }
    if (j == digits) {
      out.push_back('&');
      return i + 1;
    }
    if (j < text.size() && text[j] == ';') ++j;
    AppendUtf8(value, out);
    return j;
  }
  const std::size_t name = j;
  while (j < text.size() && j - name < kLongestReferenceName &&
         (IsAsciiLetter(text[j]) || IsAsciiDigit(text[j])))
    ++j;
  if (j == name || j >= text.size() || text[j] != ';') {
    out.push_back('&');
    return i + 1;
  }
  const std::string_view reference = text.substr(name, j - name);
  // A no-break space separates words as a space does; a name HTML does not
  // know reads as a space.
  const std::string_view known = reference == "nbsp" ? " " : HtmlNamedReference(reference);
  out.append(known.empty() ? " " : known);
  return j + 1;
}

// Appends an attribute value with its references decoded, between spaces.
void AppendAttributeValue(std::string_view value, std::string& out) {
  out.push_back(' ');
  for (std::size_t i = 0; i < value.size();) {
    if (value[i] == '&') {
      i = AppendReference(value, i, out);
    } else {
      out.push_back(value[i++]);
    }
  }
  out.push_back(' ');
}

// The longest tag looked for: a "<" with no ">" within this many bytes is
// text, so a message full of stray "<" is still read in one pass.
constexpr std::size_t kLongestTag = 8192;

// The position of the ">" that ends the tag opened at text[i], or npos.
// Quoted values may hold ">".
std::size_t TagEnd(std::string_view text, std::size_t i) {
  char quote = 0;
  const std::size_t last = text.size() - i > kLongestTag ? i + kLongestTag : text.size();
  for (std::size_t j = i + 1; j < last; ++j) {
    const char c = text[j];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // Only a quote that opens a value (after "=") quotes.
      std::size_t k = j;
      while (k > i && IsSpace(text[k - 1])) --k;
      if (k > i && text[k - 1] == '=') quote = c;
    } else if (c == '>') {
      return j;
    }
  }
  return std::string_view::npos;
}

// Appends the kept attribute values of the tag body (the text after the
// name, up to the ">").
void AppendKeptAttributes(std::string_view body, std::string& out) {
  std::size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && (IsSpace(body[i]) || body[i] == '/')) ++i;
    const std::size_t nameStart = i;
    while (i < body.size() && !IsSpace(body[i]) && body[i] != '=' && body[i] != '/') ++i;
    const std::string_view name = body.substr(nameStart, i - nameStart);
    while (i < body.size() && IsSpace(body[i])) ++i;
    if (i >= body.size() || body[i] != '=') {
      if (name.empty() && i < body.size()) ++i;
      continue;
    }
    ++i;
    while (i < body.size() && IsSpace(body[i])) ++i;
    std::string_view value;
    if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
      const char quote = body[i++];
      const std::size_t end = body.find(quote, i);
      const std::size_t stop = end == std::string_view::npos ? body.size() : end;
      value = body.substr(i, stop - i);
      i = stop + 1;
    } else {
      const std::size_t start = i;
      while (i < body.size() && !IsSpace(body[i])) ++i;
      value = body.substr(start, i - start);
    }
    if (IsKeptAttribute(name)) AppendAttributeValue(value, out);
  }
}

}  // namespace

void AppendHtmlDocumentText(std::string_view html, std::string& text, std::size_t budget) {
  const std::size_t limit = text.size() + budget;
  std::size_t i = 0;
  std::size_t nextClose = html.find('>');
  while (i < html.size() && text.size() < limit) {
    const char c = html[i];
    if (c == '&') {
      i = AppendReference(html, i, text);
      continue;
    }
    if (c != '<') {
      // Plain text up to the next tag or reference, in one step.
      const std::size_t stop = std::min(html.size(), i + (limit - text.size()));
      std::size_t end = i;
      while (end < stop && html[end] != '<' && html[end] != '&') ++end;
      text.append(html.substr(i, end - i));
      i = end;
      continue;
    }
    const char next = i + 1 < html.size() ? html[i + 1] : '\0';
    if (!(IsAsciiLetter(next) || next == '/' || next == '!' || next == '?')) {
      text.push_back(c);
      ++i;
      continue;
    }
    if (html.substr(i, 4) == "<!--") {
      const std::size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    // A "<" with no ">" at all within the longest tag is text, found out
    // without a scan of its own, so a text full of stray "<" takes one pass.
    if (nextClose != std::string_view::npos && nextClose < i) nextClose = html.find('>', i);
    const bool closeNear = nextClose != std::string_view::npos && nextClose - i <= kLongestTag;
    const std::size_t end = closeNear ? TagEnd(html, i) : std::string_view::npos;
    if (end == std::string_view::npos) {
      text.push_back(c);
      ++i;
      continue;
    }
    const bool closing = next == '/';
    std::size_t nameEnd = i + (closing ? 2 : 1);
    const std::size_t nameStart = nameEnd;
    while (nameEnd < end && !IsSpace(html[nameEnd]) && html[nameEnd] != '/' && html[nameEnd] != '>')
      ++nameEnd;
    const std::string_view name = html.substr(nameStart, nameEnd - nameStart);
    if (!IsInline(name)) text.push_back(' ');
    if (!closing) AppendKeptAttributes(html.substr(nameEnd, end - nameEnd), text);
    i = end + 1;
    if (!closing && (EqualNoCase(name, "script") || EqualNoCase(name, "style"))) {
      const std::string_view close = EqualNoCase(name, "script") ? "</script" : "</style";
      const std::size_t stop = FindFolded(html, close, i);
      if (stop == std::string_view::npos) return;
      const std::size_t closeEnd = html.find('>', stop);
      i = closeEnd == std::string_view::npos ? html.size() : closeEnd + 1;
    }
  }
  if (text.size() > limit) text.resize(limit);
}

bool LooksLikeHtml(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  const std::string_view start = text.substr(i);
  for (std::string_view opening : {"<html", "<body", "<!doctype html", "<head"}) {
    if (start.size() >= opening.size() && EqualNoCase(start.substr(0, opening.size()), opening)) return true;
  }
  return FindFolded(text.substr(0, 1024), "<html", 0) != std::string_view::npos;
}

}  // namespace rurizuvod
