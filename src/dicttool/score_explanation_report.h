// "rurizuvod-dict explain DICTIONARY MESSAGE": a message's SP and the tokens
// that decided it, strongest first, with their counts and strengths.
//
// Built here over the combiner table's per-token records (ScoreTokens): the
// message is read, tokenized and scored as `rurizuvod -s` scores it, so the
// SP printed is the one its result record holds. Kept in this one file so
// that an engine function explaining scores can take its place.
#pragma once

#include <string>
#include <vector>

namespace rurizuvod::dicttool {

int ExplainMessage(const std::vector<std::string>& arguments);

}  // namespace rurizuvod::dicttool
