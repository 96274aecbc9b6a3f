// Cuts a message into its token list by the kind that read it
// (tokenizer_table.h), and the classic kind's cutting.
//
// Contract of the classic kind: a token is a run of 4 to 30 bytes between delimiters, taken byte
// for byte (no case folding). Only the first 4097 characters of the text are
// examined (positions 0 to 4096; a word still open after position 4096 is
// not emitted), and a list holds at most kTokenListSlots distinct tokens in
// order of first appearance, each with its count on the list's side. Words
// are grouped into tokens of the dictionary's wordGroupSize words (0 acts as
// 1); the dictionary's wordGroupCount carries the group in progress from one
// call to the next. The header text, when the reader kept one, is cut after
// the analysed text by the same rules (its own first 4097 characters).
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"
#include "dictionary/token_list.h"
#include "message/message_source.h"
#include "message/score_result.h"

namespace rurizuvod {

// Longest token text a list accepts; shorter than 3 is refused too.
inline constexpr int32_t kMaxTokenLength = 30;
// Last text position the tokenizers examine.
inline constexpr int32_t kLastScanPosition = 4096;
// Last header text position the tokenizers examine.
inline constexpr int32_t kLastHeaderScanPosition = 4096;

// Adds one occurrence of `token` on the list's countSide (hamCount for the
// ham side, spamCount for the spam side). Returns 0 when the token is 2
// characters or shorter or longer than 30 (nothing changes), else 1 — also
// when a new token was dropped because the list is full. A new slot holds a
// copy of the text.
int32_t AddTokenToList(TokenList& list, const char* token);

// Empties the list (itemCount 0; the caller released earlier texts), sets
// countSide to the ham side, cuts by source.tokenizer's kind, and adds to
// result.wordCount the tokens emitted. The classic kind cuts the text at
// carriage return, line feed, space, "<" and ">", and counts every token
// emitted (also one the list then refuses as too long). Returns 1.
int32_t TokenizeForScoring(MessageSource& source, TokenDictionary& dictionary, ScoreResult& result);

// Cuts by source.tokenizer's kind into the list, which the caller has
// emptied and given its countSide; the classic kind cuts the text at the
// scoring delimiters and the tab. Returns 1.
int32_t TokenizeForTraining(MessageSource& source, TokenDictionary& dictionary);

// The classic kind's cuts (the list limited to kTokenListSlots); they give
// the number of tokens emitted.
int32_t CutClassicForScoring(MessageSource& source, TokenDictionary& dictionary);
int32_t CutClassicForTraining(MessageSource& source, TokenDictionary& dictionary);

// Clears the token texts of the slots in use; itemCount and the counts stay
// readable. Returns 1.
int32_t ReleaseTokenList(TokenList& list);

}  // namespace rurizuvod
