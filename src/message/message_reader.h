// Reads one message file into a MessageSource, by the tokenizer kind the
// settings pick (tokenizer_table.h), and the classic kind's reading.
//
// ReadMessage records the kind in source.tokenizer and reads as that kind
// says; the full-text kind's contract is in full_text_tokenizer.h.
//
// Contract of the classic kind: the text becomes the value of the last "Subject: " header line
// (line end included) followed by the decoded text of the body: every line of
// a single-part body decoded by the header's transfer encoding, or, for a
// multipart body with a boundary, the text parts that WalkMultipart finds.
// Pieces are added by the append rule (the text stays below 16000
// characters; a piece that does not fit is dropped whole). The file is read
// in text mode, once, line by line in pieces of at most 2047 characters;
// nothing is allocated. Returns 0 with an empty text when the file cannot be
// opened (or `path` is not terminated), else 1. The token list is left alone.
//
// The header text is emptied too; with settings.headerTokens it receives
// every header line the header pass examines (line ends included), by the
// same append rule. HTML parts are stripped as settings.stripHtml says.
#pragma once

#include <cstdint>

#include "message/message_read_settings.h"
#include "message/message_source.h"

namespace rurizuvod {

int32_t ReadMessage(MessageSource& source, const MessageReadSettings& settings);

// The classic kind's reading, as described above.
int32_t ReadClassicMessage(MessageSource& source, const MessageReadSettings& settings);

}  // namespace rurizuvod
