// The text form of a score: the one-line result record.
//
// Contract: FormatScoreRecord writes
// "<RESULT><WC>..</WC><WF>..</WF><SV>..</SV><CV>..</CV><SP>..</SP></RESULT>"
// into the buffer (cut to its size, always terminated), with SV, CV and
// SP (probability times 100) rounded to single precision before printing.
#pragma once

#include <cstddef>

#include "message/score_result.h"

namespace rurizuvod {

inline constexpr const char* kFailureRecord = "<RESULT>FAIL</RESULT>";

void FormatScoreRecord(const ScoreResult& result, char* output, std::size_t outputSize);

}  // namespace rurizuvod
