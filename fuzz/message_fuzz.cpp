// Fuzz target for message analysis: the input is written to a message file,
// read with ReadMessage (HTML stripped and kept, and by the full-text kind),
// and cut by both tokenizers.
// Broken invariants of the text or the token list trap.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/fixed_text.h"
#include "dictionary/token_dictionary.h"
#include "message/full_text_tokenizer.h"
#include "message/message_reader.h"
#include "message/message_source.h"
#include "message/message_tokenizer.h"
#include "message/score_result.h"
#include "scratch_file.h"

namespace {

using namespace rurizuvod;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckText(const MessageSource& source) {
  Check(source.textLength >= 0 && source.textLength < kMessageTextLimit);
  Check(std::strlen(source.text) == static_cast<size_t>(source.textLength));
  Check(source.headerTextLength >= 0 && source.headerTextLength < kMessageTextLimit);
  Check(std::strlen(source.headerText) == static_cast<size_t>(source.headerTextLength));
}

void CheckList(const TokenList& list) {
  Check(list.itemCount >= 0 && list.itemCount <= kTokenListSlots);
  for (int32_t i = 0; i < list.itemCount; ++i) {
    const TokenItem& item = list.items[static_cast<size_t>(i)];
    size_t length = std::strlen(item.token.get());
    Check(length >= 4 && length <= static_cast<size_t>(kMaxTokenLength));
    Check(item.state == 1 && item.hamCount + item.spamCount >= 1);
  }
}

// The full-text kind's list: 3 to 30 bytes a token, never a byte that would
// break a dictionary line, within its limit.
void CheckFullTextList(const TokenList& list) {
  Check(list.itemCount >= 0 && list.itemCount <= kFullTextListLimit);
  for (int32_t i = 0; i < list.itemCount; ++i) {
    const TokenItem& item = list.items[static_cast<size_t>(i)];
    const size_t length = item.token.size();
    Check(length >= 3 && length <= static_cast<size_t>(kMaxTokenLength));
    for (size_t k = 0; k < length; ++k) {
      const char c = item.token.get()[k];
      Check(c != '\0' && c != '\t' && c != '\r' && c != '\n' && c != ' ');
    }
    Check(item.state == 1 && item.hamCount + item.spamCount >= 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchFile file("message_fuzz");
  static auto dictionary = std::make_unique<TokenDictionary>();
  static auto source = std::make_unique<MessageSource>();

  file.Write(data, size);
  CopyBounded(source->path, sizeof source->path, file.path());

  // Scoring with HTML stripped and single words.
  dictionary->wordGroupSize = 1;
  Check(ReadMessage(*source, MessageReadSettings{true, false}) == 1);
  CheckText(*source);
  ScoreResult result;
  TokenizeForScoring(*source, *dictionary, result);
  CheckList(source->tokens);
  Check(result.wordCount >= source->tokens.itemCount);
  ReleaseTokenList(source->tokens);

  // Training with the tags kept, header lines taken and groups of words.
  dictionary->wordGroupSize = 3;
  Check(ReadMessage(*source, MessageReadSettings{false, true}) == 1);
  CheckText(*source);
  source->tokens.itemCount = 0;
  source->tokens.countSide = TrainingSide::kSpam;
  TokenizeForTraining(*source, *dictionary);
  CheckList(source->tokens);
  ReleaseTokenList(source->tokens);
  source->tokens.itemCount = 0;

  // The full-text kind, scoring and training alike.
  Check(ReadMessage(*source, MessageReadSettings{true, false, 1}) == 1);
  result = ScoreResult{};
  TokenizeForScoring(*source, *dictionary, result);
  CheckFullTextList(source->tokens);
  Check(result.wordCount >= source->tokens.itemCount);
  ReleaseTokenList(source->tokens);
  source->tokens.itemCount = 0;
  source->tokens.countSide = TrainingSide::kHam;
  TokenizeForTraining(*source, *dictionary);
  CheckFullTextList(source->tokens);
  ReleaseTokenList(source->tokens);
  source->tokens.itemCount = 0;
  return 0;
}
