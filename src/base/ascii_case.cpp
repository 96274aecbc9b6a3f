// Case-blind search over ASCII letters.
#include "base/ascii_case.h"

namespace rurizuvod {

const char* FindNoCase(const char* text, const char* pattern, long textLength, long patternLength) {
  if (pattern == nullptr || text == nullptr) return nullptr;
  std::size_t n = textLength < 0 ? std::strlen(text) : static_cast<std::size_t>(textLength);
  std::size_t m = patternLength < 0 ? std::strlen(pattern) : static_cast<std::size_t>(patternLength);
  // An empty pattern gives nullptr, and a pattern longer than the text can never fit.
  if (m == 0 || m > n) return nullptr;
  const char first = FoldAscii(pattern[0]);
  for (std::size_t start = 0; start + m <= n; ++start) {
    // A cheap first-byte test runs before the full compare; "Hello" in "say hELLO" passes at start
    // 4, and the folded rest "ELLO" matches "ello", so the result is text + 4.
    if (FoldAscii(text[start]) != first) continue;
    if (EqualPrefixNoCase(text + start + 1, pattern + 1, m - 1)) return text + start;
  }
  return nullptr;
}

}  // namespace rurizuvod
