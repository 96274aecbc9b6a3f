// Scoring one message file against the loaded dictionary.
//
// Contract: ScoreMessage always returns 1 and always leaves a terminated
// result record in the output (cut to outputSize): "<RESULT>FAIL</RESULT>"
// when the file cannot be read, else the full record of score_record.h.
// Token probabilities are computed only while a dictionary is loaded; the
// mode line is then printed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dictionary/token_dictionary.h"
#include "message/message_source.h"
#include "scoring/score_record.h"

namespace rurizuvod {

int32_t ScoreMessage(TokenDictionary& dictionary, const char* path, char* output, std::size_t outputSize);

// The same, reading the message into the caller's record, so that a folder
// walk reuses one record instead of making one per message. Every field the
// scoring reads is set afresh.
int32_t ScoreMessage(TokenDictionary& dictionary, const char* path, char* output, std::size_t outputSize,
                     MessageSource& source);

}  // namespace rurizuvod
