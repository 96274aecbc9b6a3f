// Base64 decoding of one body line.
//
// Contract: decodes the NUL-terminated line (white space anywhere is skipped)
// into at most `capacity` bytes of `output` and returns the number of bytes
// decoded, or -1 when the line is not acceptable base64 (a character outside
// the alphabet, missing or misplaced padding, non-zero leftover bits,
// characters after the padding) or the output is too small. The bytes are
// not terminated. Within a group the decoder writes the next byte ahead of
// time, so one byte past the decoded data may have been written (still inside
// the capacity): it is 0 after a line that ended with padding. After -1 the
// bytes decoded before the fault stay in the output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rurizuvod {

int32_t DecodeBase64(const char* line, char* output, int32_t capacity);

// Decodes a whole base64 body leniently, appending to `output`: characters
// outside the alphabet are skipped, "=" ends a group, and decoding stops at
// the first line that holds none of the alphabet after data has begun (the
// end of the encoded text in a part followed by other text).
void DecodeBase64Text(std::string_view text, std::string& output);

}  // namespace rurizuvod
