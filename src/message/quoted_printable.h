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
#include <string>
#include <string_view>

namespace rurizuvod {

// Always returns 1.
int32_t DecodeQuotedPrintable(const char* line, char* output, std::size_t outputSize);

// Decodes a whole quoted-printable body, appending to `output`: "=" and two
// hexadecimal digits become their byte, a soft line break ("=" before the
// line end, spaces and tabs between them allowed) joins the two lines, and
// any other "=" stays as it is. Zero bytes pass through.
void DecodeQuotedPrintableText(std::string_view text, std::string& output);

}  // namespace rurizuvod
