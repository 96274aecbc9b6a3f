// Text search functions shared by the readers, the settings and the filter.
#include "base/text_search.h"

#include <cstring>
#include <string_view>

#include "base/ascii_case.h"
#include "base/fixed_text.h"

namespace rurizuvod {
namespace {

// Exactly the set isspace accepts in the C locale, so no locale can change the answer.
bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// True when c is one of the delimiter characters (never the terminator).
bool IsDelimiter(char c, const char* delimiters) {
  // strchr also matches the terminating NUL, which is why c is tested against it first; null
  // delimiters mean no character is a delimiter.
  return c != '\0' && delimiters != nullptr && std::strchr(delimiters, c) != nullptr;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char OtherCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c + 32);
}

// The subject's characters at `at` equal `piece`, ignoring case.
bool PieceMatchesAt(const char* at, std::string_view piece) {
  // Measuring first means the comparison only runs when the subject has at least as many
  // characters left as the piece.
  std::size_t available = std::strlen(at);
  return available >= piece.size() && EqualPrefixNoCase(at, piece.data(), piece.size());
}

}  // namespace

int GetField(const char* text, const char* separator, int fieldNumber, char* output, std::size_t outputSize,
             char escape) {
  if (text == nullptr || separator == nullptr || output == nullptr || outputSize == 0) return 0;
  if (fieldNumber < 1) fieldNumber = 1;
  const std::size_t separatorLength = std::strlen(separator);

  // Finds the next separator at or after `from`, skipping escaped ones. An
  // escape only counts when it is inside the field being scanned.
  auto next_separator = [&](const char* fieldStart, const char* from) -> const char* {
    const char* at = from;
    while ((at = FindNoCase(at, separator)) != nullptr) {
      if (escape == 0 || at == fieldStart || at[-1] != escape) return at;
      at += separatorLength;
    }
    return nullptr;
  };

  const char* fieldStart = text;
  const char* fieldEnd = next_separator(text, text);
  if (fieldEnd == nullptr) {
    // With no separator at all the text holds field 1 only, and any higher number gives 0.
    if (fieldNumber > 1) return 0;
    return CopyBounded(output, outputSize, text) ? 1 : (output[0] = '\0', 0);
  }
  for (int k = 1; k < fieldNumber; ++k) {
    if (fieldEnd == nullptr) break;  // fewer separators: the last field
    fieldStart = fieldEnd + separatorLength;
    fieldEnd = next_separator(fieldStart, fieldStart);
  }
  std::size_t length =
      fieldEnd != nullptr ? static_cast<std::size_t>(fieldEnd - fieldStart) : std::strlen(fieldStart);
  // A field as long as outputSize or longer is refused rather than cut: outputSize 4 with field
  // abcd (length 4) gives an empty output and 0.
  if (length >= outputSize) {
    output[0] = '\0';
    return 0;
  }
  CopyBounded(output, outputSize, std::string_view(fieldStart, length));
  return 1;
}

int GetParameterValue(const char* line, const char* key, char* output, std::size_t outputSize) {
  if (line == nullptr || key == nullptr || output == nullptr || outputSize == 0) return 0;
  const char* found = FindNoCase(line, key);
  if (found == nullptr) return 0;
  const char* p = found + std::strlen(key);
  if (*p == '\0') return 0;
  while (IsWhiteSpace(*p)) ++p;
  // A plain value ends at ';' or a line end. After an opening quote, the closing quote also ends
  // it: charset="utf-8"; x with key charset= gives utf-8, and boundary=xyz; a gives xyz.
  const char* stops = ";\r\n";
  if (*p == '"') {
    ++p;
    stops = "\";\r\n";
  }
  std::size_t length = std::strcspn(p, stops);
  CopyBounded(output, outputSize, std::string_view(p, length));
  return 1;
}

const char* ExtractBetween(const char* text, const char* openTag, const char* closeTag, char* output,
                           std::size_t outputSize) {
  if (text == nullptr || openTag == nullptr || closeTag == nullptr || output == nullptr) {
    return nullptr;
  }
  const char* valueStart = text;
  if (*openTag != '\0') {
    const char* open = std::strstr(text, openTag);
    if (open == nullptr) return nullptr;
    valueStart = open + std::strlen(openTag);
  }
  const char* close = std::strstr(valueStart, closeTag);
  if (close == nullptr) return nullptr;
  std::size_t length = static_cast<std::size_t>(close - valueStart);
  if (length >= outputSize) return nullptr;  // refused: the value does not fit
  CopyBounded(output, outputSize, std::string_view(valueStart, length));
  return close + std::strlen(closeTag);
}

const char* ExtractBetweenTruncating(const char* text, const char* openTag, const char* closeTag,
                                     char* output, std::size_t outputSize) {
  if (text == nullptr || openTag == nullptr || output == nullptr || outputSize == 0) return nullptr;
  const char* open = text;
  if (*openTag != '\0') {
    open = std::strstr(text, openTag);
    if (open == nullptr) return nullptr;
  }
  if (closeTag == nullptr) {
    // The copy starts at the open tag itself, so the tag is part of the output.
    CopyBounded(output, outputSize, open);
    return nullptr;
  }
  const char* valueStart = open + std::strlen(openTag);
  // With open tag << and close tag < over <<a<, the search from index 1 finds the close inside the
  // open tag, the value is empty and the result points at index 2.
  const char* searchFrom = *open != '\0' ? open + 1 : open;
  const char* close = std::strstr(searchFrom, closeTag);
  if (close == nullptr) return nullptr;
  // A close tag found inside the open tag itself leaves no value.
  std::size_t length = close > valueStart ? static_cast<std::size_t>(close - valueStart) : 0;
  CopyBounded(output, outputSize, std::string_view(valueStart, length));
  return close + std::strlen(closeTag);
}

int CountPieces(const char* text, const char* separator) {
  if (text == nullptr || *text == '\0') return 0;
  int count = 1;
  if (separator == nullptr || *separator == '\0') return count;
  // Searching from the second character means a separator at the very start adds no piece, and the
  // search resumes one byte past each hit: a,b,c with , gives 3, and ,a gives 1.
  const char* at = text + 1;
  while (count < 1000 && (at = std::strstr(at, separator)) != nullptr) {
    ++count;
    ++at;
  }
  return count;
}

int MatchPattern(const char* subject, const char* pattern, const char* delimiters) {
  if (subject == nullptr || pattern == nullptr || *pattern == '\0') return 0;
  // A pattern containing ** is searched case-blind as literal text, stars included, anywhere in
  // the subject.
  if (std::strstr(pattern, "**") != nullptr) {
    return FindNoCase(subject, pattern) != nullptr ? 1 : 0;
  }
  const char* star = std::strchr(pattern, '*');
  if (star == nullptr) {
    const char* found = FindNoCase(subject, pattern);
    if (found == nullptr) return 0;
    const char* after = found + std::strlen(pattern);
    bool startsItem = found == subject || IsDelimiter(found[-1], delimiters);
    bool endsItem = *after == '\0' || IsDelimiter(*after, delimiters);
    return startsItem && endsItem ? 1 : 0;
  }

  // Each piece before a star must match where the cursor stands, so the first piece is anchored at
  // the subject's start; the piece after a star is searched from the cursor and then tested there
  // in turn.
  const char* cursor = subject;
  std::string_view before(pattern, static_cast<std::size_t>(star - pattern));
  while (star != nullptr) {
    if (!PieceMatchesAt(cursor, before)) return 0;
    const char* pieceStart = star + 1;
    const char* nextStar = std::strchr(pieceStart, '*');
    std::string_view after =
        nextStar != nullptr ? std::string_view(pieceStart, static_cast<std::size_t>(nextStar - pieceStart))
                            : std::string_view(pieceStart);
    if (nextStar == nullptr && after.empty()) return 1;
    const char* found = FindNoCase(cursor, after.data(), -1, static_cast<long>(after.size()));
    if (found == nullptr) {
      if (!IsAsciiLetter(after[0])) return 0;
      found = std::strchr(subject, OtherCase(after[0]));
      if (found == nullptr) return 0;
    }
    cursor = found;
    before = after;
    star = nextStar;
  }
  // `before` is now the last piece.
  if (!PieceMatchesAt(cursor, before)) return 0;
  char next = cursor[before.size()];
  return (next == '\0' || IsDelimiter(next, delimiters)) ? 1 : 0;
}

}  // namespace rurizuvod
