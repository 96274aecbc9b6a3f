// Quoted-printable decoding of one body line.
//
// Contract: the line is a NUL-terminated string as read from the file, line
// end included. "=" and two hexadecimal digits (either case) become the byte
// they name; an "=" not followed by two digits is dropped (so a soft line
// break loses its "=" but keeps its line end); the line's last character is
// always copied as it is, even an "=". The output is NUL-terminated, never
// longer than the input, and never more than outputSize bytes with its
// terminator. A decoded zero byte ends the string for every later use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rurizuvod {

// Always returns 1.
int32_t DecodeQuotedPrintable(const char* line, char* output, std::size_t outputSize);

}  // namespace rurizuvod
