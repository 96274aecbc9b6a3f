// The tokenizers: a table of named kinds, chosen by the "Bayesian Tokenizer"
// value. Each kind reads a message file into a MessageSource and cuts what
// it read into the source's token list, for training and for scoring; a
// dictionary is scored with the kind it was trained with. A new kind is one
// file pair and one row.
#pragma once

#include <cstdint>
#include <span>

#include "dictionary/token_dictionary.h"
#include "message/message_read_settings.h"
#include "message/message_source.h"

namespace rurizuvod {

struct TokenizerKind {
  int32_t number;    // the "Bayesian Tokenizer" value that picks it
  const char* name;  // for reports and tools
  // Reads source.path; 0 when the file cannot be read (see ReadMessage).
  int32_t (*read)(MessageSource& source, const MessageReadSettings& settings);
  // Cut what `read` left into source.tokens, whose itemCount and countSide
  // the caller has set, and give the number of tokens emitted. Scoring
  // counts every occurrence; training counts as the kind chooses.
  int32_t (*cutForScoring)(MessageSource& source, TokenDictionary& dictionary);
  int32_t (*cutForTraining)(MessageSource& source, TokenDictionary& dictionary);
};

// Every kind, in the order of their numbers.
std::span<const TokenizerKind> TokenizerKinds();

// The kind a value picks: the classic one (0) for a value no row has.
const TokenizerKind& TokenizerNumbered(int32_t number);

}  // namespace rurizuvod
