// Walks the parts of one multipart level of a message file and appends the
// decoded text of its text parts to the analysed text.
//
// Contract: reading starts at the file's current position. Lines before the
// first one that starts with the delimiter are ignored. Each part's headers
// give its content type, transfer encoding and (for a nested part) boundary.
// text/plain and text/html parts are decoded line by line and appended (HTML
// stripped of its tags when settings.stripHtml says so); a
// multipart/alternative part is walked as a level of its own; every other
// part is skipped. The level ends at its close delimiter (the delimiter and
// "--") or at the end of the file. "Starts with" compares ASCII letters
// without regard to case.
//
// Nesting is bounded: a multipart/alternative part met kMaxWalkDepth levels
// down, or one whose boundary is longer than kMaxBoundaryLength, is skipped
// like any other part that is not text. A delimiter too long for its close
// form reads nothing. Always returns 1.
#pragma once

#include <cstdint>

#include "message/message_read_settings.h"
#include "message/message_source.h"
#include "platform/files/text_file.h"

namespace rurizuvod {

// The top-level walk is level 1.
inline constexpr int kMaxWalkDepth = 32;

int32_t WalkMultipart(LineReader& file, MessageSource& source, const char* delimiter,
                      const MessageReadSettings& settings);

}  // namespace rurizuvod
