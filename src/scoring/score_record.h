// The score of one message and its one text form, the result record.
//
// Contract: a MessageScore holds the figures exactly as the record shows
// them: SV, CV and SP (the spam probability times 100) rounded to single
// precision. FormatScoreRecord writes "<RESULT>FAIL</RESULT>" for a failed
// score, else
// "<RESULT><WC>..</WC><WF>..</WF><SV>..</SV><CV>..</CV><SP>..</SP></RESULT>",
// cut to the buffer's size and always terminated. FormatSpamPercent gives the
// SP field's text alone ("%f"; empty for a failed score), the value of the
// stamped header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/fixed_text.h"
#include "message/score_result.h"

namespace rurizuvod {

struct MessageScore {
  bool failed = true;        // the message file could not be read
  int32_t wordCount = 0;     // WC: tokens the scoring tokenizer emitted
  int32_t wordsFound = 0;    // WF: occurrences of listed tokens the dictionary holds
  float spamRatio = 0.0f;    // SV
  float hamRatio = 0.0f;     // CV
  float spamPercent = 0.0f;  // SP: the spam probability times 100
};

// The score a finished combination gives, its figures rounded as printed.
MessageScore ScoreOf(const ScoreResult& result);

inline constexpr const char* kFailureRecord = "<RESULT>FAIL</RESULT>";
// The buffer every caller gives a result record: the full record is far
// shorter, so nothing is ever cut from it.
inline constexpr std::size_t kScoreRecordSize = 1024;

void FormatScoreRecord(const MessageScore& score, char* output, std::size_t outputSize);
// The record of ScoreOf(result).
void FormatScoreRecord(const ScoreResult& result, char* output, std::size_t outputSize);

// Room for any single-precision value printed "%f" (at most 47 bytes).
using SpamPercentText = FixedText<64>;
SpamPercentText FormatSpamPercent(const MessageScore& score);

// SP as the record shows it, to six decimals: what reading the printed text
// back as a number gives (NaN and infinities stay as they are).
double SpamPercentAsPrinted(const MessageScore& score);

}  // namespace rurizuvod
