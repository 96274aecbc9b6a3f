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
// The buffer every caller gives a result record: the full record is far
// shorter, so nothing is ever cut from it.
inline constexpr std::size_t kScoreRecordSize = 1024;

void FormatScoreRecord(const ScoreResult& result, char* output, std::size_t outputSize);

}  // namespace rurizuvod
