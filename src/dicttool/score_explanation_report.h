// "rurizuvod-dict explain DICTIONARY MESSAGE": a message's SP and the tokens
// that decided it, strongest first, with their counts and strengths, as the
// engine's score explanation (scoring/score_explanation.h) gives them: the
// message is read, tokenized and scored as `rurizuvod -s` scores it.
#pragma once

#include <string>
#include <vector>

namespace rurizuvod::dicttool {

int ExplainMessage(const std::vector<std::string>& arguments);

}  // namespace rurizuvod::dicttool
