// The tagged fields of a filter-host command text, and the base name of a
// path.
//
// A command text holds fields such as <FILENAME>path</FILENAME>; each value
// is the text between the first opening tag and the first closing tag after
// it, taken into a 1024-byte buffer. A missing field reads as empty; so does
// a value of 1024 bytes or more, which is refused with a printed line.
#pragma once

#include <string>

#include "base/fixed_text.h"
#include "base/limits.h"

namespace rurizuvod {

using CommandField = FixedText<kPathSize>;

void TakeCommandField(const char* command, const char* openTag, const char* closeTag, CommandField* value);

// The text after the path's last '\' or '/'; empty when it has neither or
// ends with one.
std::string BaseNameOfPath(const char* path);

}  // namespace rurizuvod
