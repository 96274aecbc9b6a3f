// Scoring one message file against the loaded dictionary.
//
// Contract: ScoreMessage gives the message's score, or a failed score when
// the path does not fit a path field or the file cannot be read (nothing is
// printed then), or when the dictionary's store could not be read (its form
// printed why). A failed score leaves its reason as the calling thread's
// failure (base/thread_failure.h: the store's own, or why the message was not
// read); a score clears it. Token probabilities are computed only while a dictionary is
// loaded; the mode line is then printed. The record text is formatted from
// the score by whoever prints or hands it on (scoring/score_record.h).
#pragma once

#include "dictionary/token_dictionary.h"
#include "message/message_source.h"
#include "scoring/score_record.h"

namespace rurizuvod {

MessageScore ScoreMessage(TokenDictionary& dictionary, const char* path);

// The same, reading the message into the caller's record, so that a folder
// walk reuses one record instead of making one per message. Every field the
// scoring reads is set afresh.
MessageScore ScoreMessage(TokenDictionary& dictionary, const char* path, MessageSource& source);

}  // namespace rurizuvod
