// The scoring step of one message: the dictionary's counts of its listed
// tokens, each token's score, and their combination by the combining method
// the settings choose.
//
// Contract: the dictionary's counts come from its store in one batch per
// message, both totals read with them. ScoreTokens prints nothing and leaves
// one score per listed token in list order, so that a score can be explained
// token by token afterwards; ComputeTokenProbabilities scores, prints the
// method's mode line and returns 1. Neither changes the list. When the store
// cannot be read (a server that does not answer), nothing is combined and
// the result stays as it was: ScoreTokens gives none and
// ComputeTokenProbabilities returns 0 without a mode line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "dictionary/token_dictionary.h"
#include "dictionary/token_list.h"
#include "message/score_result.h"
#include "scoring/combiner.h"
#include "scoring/token_score.h"

namespace rurizuvod {

// Room for the scores of a full token list.
using TokenScores = std::array<TokenScore, kTokenListCapacity>;

// Looks every listed token up (the first scores.size() of them), fills
// scores[0..n) for the n tokens looked up (occurrences from the list, counts
// from the dictionary, probability by TokenProbabilityFor, which also sets
// the ratios), adds the occurrences of
// the tokens found to wordsFound, and combines the scores by `combiner`.
// Gives n. A dictionary that was given no store is looked up in its table.
// A token the dictionary does not know takes the counts of the first of the
// other spellings of the `tokenizer` kind (tokenizer_table.h) that it does
// know, looked up in the same batch, and that spelling's step is the
// score's `variant`.
std::optional<std::size_t> ScoreTokens(TokenDictionary& dictionary, const TokenList& list,
                                       const Combiner& combiner, std::span<TokenScore> scores,
                                       ScoreResult* result, int32_t tokenizer = 0);

// ScoreTokens by the combiner that Settings() chooses (read once, so a
// settings reload midway cannot mix two methods), then prints its mode line:
// "R: %f\n", " F: %f\n", " W: %f\n" or, for chi-square, " X: %f\n".
// wordsFound and the ratios are the same whichever method combines.
int32_t ComputeTokenProbabilities(TokenDictionary& dictionary, TokenList& list, ScoreResult* result);

}  // namespace rurizuvod
