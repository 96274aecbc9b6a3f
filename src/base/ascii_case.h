// ASCII case folding: the one place that decides what "ignoring case" means.
// Only A-Z and a-z are folded; every other byte, including 8-bit text,
// compares as itself, so results never depend on the locale.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace rurizuvod {

constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The first n bytes of a and b are equal, ignoring ASCII case.
inline bool EqualPrefixNoCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

inline bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && EqualPrefixNoCase(a.data(), b.data(), a.size());
}

// `text` (terminated) begins with `prefix`, ignoring ASCII case. Stops at
// the text's terminator, so a short text never reads past its end.
inline bool StartsWithNoCase(const char* text, std::string_view prefix) {
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] == '\0' || FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
  }
  return true;
}

// First occurrence of `pattern` in `text`, ignoring ASCII letter case.
// A length of -1 means the string's own length. An absent or empty pattern,
// or an absent text with length -1, gives nullptr.
const char* FindNoCase(const char* text, const char* pattern, long textLength = -1, long patternLength = -1);

}  // namespace rurizuvod
