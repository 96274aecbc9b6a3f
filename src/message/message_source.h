// One message being read: its analysed text, its token list and its path.
//
// The caller owns the record, sets `path`, and keeps one per message in
// flight. ReadMessage fills `text` and `textLength` (and, when asked to keep
// header lines, `headerText` and `headerTextLength`, or the full-text
// tokenizer's stream) and `tokenizer`; a tokenizer fills `tokens`. Both texts are always NUL-terminated and
// shorter than kMessageTextLimit characters.
#pragma once

#include <cstdint>
#include <string>

#include "base/limits.h"
#include "dictionary/token_list.h"

namespace rurizuvod {

inline constexpr int32_t kMessageTextSize = 16192;
// A piece is appended only while the text stays below this many characters.
inline constexpr int32_t kMessageTextLimit = 16000;

// The full-text tokenizer's working texts: allocated as messages need them
// and kept, so a walk over a folder reuses them. Empty for the classic one.
struct FullTextBuffers {
  std::string raw;          // the message as read
  std::string tokens;       // the tokens, one per line
  std::string decoded;      // one part's body after its transfer decoding
  std::string text;         // one HTML part's text
  std::string converted;    // ISO-2022-JP text in its two-byte form
  std::string headerValue;  // one header value with its encoded words decoded
  std::string scratch;      // one header value with its lines joined
};

struct MessageSource {
  char text[kMessageTextSize] = {};
  TokenList tokens;
  int32_t textLength = 0;
  char headerText[kMessageTextSize] = {};  // empty unless header lines are kept
  int32_t headerTextLength = 0;
  char path[kPathSize] = {};
  // The "Bayesian Tokenizer" kind that read the message; its cuts follow.
  int32_t tokenizer = 0;
  FullTextBuffers fullText;
};

}  // namespace rurizuvod
