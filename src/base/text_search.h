// Free functions over NUL-terminated 8-bit strings: case-blind search, fields
// of separated lists, header parameters, text between tags, list counting
// and address-pattern matching.
//
// They allocate nothing, never change their input, and write only into the
// output buffer passed with its size. Case-blind comparisons fold the ASCII
// letters only, whatever the locale. Positions are pointers into the caller's
// text; "none" is nullptr.
#pragma once

#include <cstddef>

#include "base/ascii_case.h"

namespace rurizuvod {

// Copies field `fieldNumber` (from 1) of `text`, cut at `separator` (found
// case-blind), into `output`. `escape` (0 for none) hides a separator that
// follows it. Returns 1 when the field was copied, 0 otherwise.
int GetField(const char* text, const char* separator, int fieldNumber, char* output, std::size_t outputSize,
             char escape);

// Takes the value after `key` (e.g. "boundary="), quoted or plain.
// Returns 1 when a value was taken (possibly empty), 0 when the key is absent
// or nothing follows it (the output is then unchanged).
int GetParameterValue(const char* line, const char* key, char* output, std::size_t outputSize);

// Copies the text between the first `openTag` and the next `closeTag`
// (case-sensitive) and returns the position just after the close tag, or
// nullptr (output unchanged) when a tag is missing or the value does not fit.
const char* ExtractBetween(const char* text, const char* openTag, const char* closeTag, char* output,
                           std::size_t outputSize);

// Like ExtractBetween, but the close tag is searched from one character after
// the open tag's start, a value too long for the output is cut, and with no
// close tag the rest of the text from the open tag on is copied (result
// nullptr).
const char* ExtractBetweenTruncating(const char* text, const char* openTag, const char* closeTag,
                                     char* output, std::size_t outputSize);

// Number of pieces of a separated list (0 for an empty text, at most 1000).
int CountPieces(const char* text, const char* separator);

// Whether `pattern` ('*' for any run) matches a whole item of `subject`
// bounded by the subject's ends or by characters of `delimiters`.
int MatchPattern(const char* subject, const char* pattern, const char* delimiters);

}  // namespace rurizuvod
