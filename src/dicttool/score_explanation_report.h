// "rurizuvod-dict explain DICTIONARY MESSAGE [--all]": a message's SP and the
// tokens that decided it, strongest first (--all: every token of the
// message), with their counts and strengths, as the
// engine's score explanation (scoring/score_explanation.h) gives them: the
// message is read, tokenized and scored as `rurizuvod -s` scores it.
#pragma once

#include "dicttool/dict_options.h"

namespace rurizuvod::dicttool {

int ExplainMessage(const DictOptions& options);

}  // namespace rurizuvod::dicttool
