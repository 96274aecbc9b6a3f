// Conversion of 8-bit token texts in the system's code page (Windows-1252)
// to and from the UTF-8 that the XML document service holds.
//
// Contract: every byte converts, so AnsiToUtf8 followed by Utf8ToAnsi gives
// back the same bytes. The five bytes the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same number.
// A character the code page cannot hold becomes '?', as does each byte of a
// broken UTF-8 sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rurizuvod {

std::string AnsiToUtf8(std::string_view ansi);

// Converts into `out` (size bytes, terminated). Returns false, with `out`
// empty, when the converted text needs more than size-1 bytes.
bool Utf8ToAnsi(std::string_view utf8, char* out, std::size_t size);

// The same into a growing string (never fails).
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace rurizuvod
