// Quoted-printable decoding, one line at a time with no state between lines.
#include "message/quoted_printable.h"

#include <cstring>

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

}  // namespace rurizuvod
