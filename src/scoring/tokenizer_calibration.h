// The combiner's parameters by tokenizer kind. The full-text tokenizer gives
// many more tokens per message, most of them rare, than the classic one;
// with every token whose f lies 0.1 from 0.5 taken, the chi-square
// indicator of a long message saturates both ways and lands at 0.5. Its
// chi-square therefore takes only tokens 0.375 or more from 0.5 (kept after
// a five-fold cross-validation on the public train split: it missed fewest
// spam at no false positive).
//
// Contract: CombinerForTokenizer gives the combiner unchanged unless a row
// of the table names both its method and the tokenizer kind; then a copy
// with that row's parameters. A tokenizer value no kind has reads as the
// classic kind (0).
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"
#include "scoring/combiner.h"

namespace rurizuvod {

Combiner CombinerForTokenizer(const Combiner& combiner, int32_t tokenizer);

// The tokenizer a message is scored with against `dictionary`: the one its
// store recorded it was trained with, else the "Bayesian Tokenizer" setting.
int32_t ScoringTokenizer(const TokenDictionary& dictionary);

// CombinerForTokenizer, and then for chi-square: with "Bayesian Token
// Prior"=1 (`prior`) each side's rate of a token is drawn toward its rate in
// all messages (sharedRate), so that a token seen on one side of a
// dictionary that has learned next to nothing of the other is no evidence
// rather than certainty; with "Bayesian Score Spread"=1 (`spread`) the
// indicator's ends are spread out (spreadBands), so that messages the plain
// indicator gives as 0 or 1 keep their order. Other values, and the
// calculation modes, leave the combiner as CombinerForTokenizer gives it.
Combiner CombinerForSettings(int32_t combiningMethod, int32_t calculationMode, int32_t tokenizer,
                             int32_t prior, int32_t spread);

}  // namespace rurizuvod
