// One message being read: its analysed text, its token list and its path.
//
// The caller owns the record, sets `path`, and keeps one per message in
// flight. ReadMessage fills `text` and `textLength` (and, when asked to keep
// header lines, `headerText` and `headerTextLength`); a tokenizer fills
// `tokens`. Both texts are always NUL-terminated and shorter than
// kMessageTextLimit characters.
#pragma once

#include <cstdint>

#include "base/limits.h"
#include "dictionary/token_list.h"

namespace rurizuvod {

inline constexpr int32_t kMessageTextSize = 16192;
// A piece is appended only while the text stays below this many characters.
inline constexpr int32_t kMessageTextLimit = 16000;

struct MessageSource {
  char text[kMessageTextSize] = {};
  TokenList tokens;
  int32_t textLength = 0;
  char headerText[kMessageTextSize] = {};  // empty unless header lines are kept
  int32_t headerTextLength = 0;
  char path[kPathSize] = {};
};

}  // namespace rurizuvod
