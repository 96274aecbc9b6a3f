// Quoted-printable decoding, one line at a time with no state between lines.
#include "message/quoted_printable.h"

#include <cstring>
#include <string>
#include <string_view>

namespace rurizuvod {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t DecodeQuotedPrintable(const char* line, char* output, std::size_t outputSize) {
  if (output == nullptr || outputSize == 0) return 1;
  const std::size_t n = line != nullptr ? std::strlen(line) : 0;
  const std::size_t room = outputSize - 1;
  std::size_t written = 0;
  for (std::size_t i = 0; i < n && written < room; ++i) {
    const char c = line[i];
    if (c != '=' || i == n - 1) {
      output[written++] = c;
      continue;
    }
    // line[i + 2] is at worst the terminator, since i < n - 1.
    const int high = HexValue(line[i + 1]);
    const int low = high >= 0 ? HexValue(line[i + 2]) : -1;
    if (low < 0) continue;  // a stray or soft-break "=" is dropped
    output[written++] = static_cast<char>((high << 4) | low);
    i += 2;
  }
  output[written] = '\0';
  return 1;
}

void DecodeQuotedPrintableText(std::string_view text, std::string& output) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c != '=') {
      output.push_back(c);
      continue;
    }
    if (i + 2 < n && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      output.push_back(static_cast<char>((HexValue(text[i + 1]) << 4) | HexValue(text[i + 2])));
      i += 2;
      continue;
    }
    // A soft break: the "=", blanks a sender may have left, the line end.
    std::size_t j = i + 1;
    while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j < n && text[j] == '\r') ++j;
    if (j == n || text[j] == '\n') {
      i = j;
      continue;
    }
    output.push_back(c);
  }
}

}  // namespace rurizuvod
