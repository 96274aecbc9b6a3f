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

#include "scoring/combiner.h"

namespace rurizuvod {

Combiner CombinerForTokenizer(const Combiner& combiner, int32_t tokenizer);

}  // namespace rurizuvod
