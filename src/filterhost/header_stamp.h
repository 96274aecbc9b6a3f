// Writing a header line "<name>: <value>\r\n" into a message file.
//
// The message is copied byte for byte to a new file in the same folder, named
// "_" + its file name + six random characters and created exclusively (so no
// other stamping, and no file that happens to carry a similar name, is ever
// touched), with the header line in place of every existing header line of
// that name (matched without regard to letter case), or else directly before
// the empty line that ends the header block, or else at the end; the copy
// then replaces the message file with one rename, so the message is never
// missing from its path.
//
// Stampings of one path are serialised within the process. A message path
// that is a symbolic link stamps the file the link names; the link stays.
#pragma once

#include <cstdint>

#include "base/fixed_text.h"
#include "base/limits.h"

namespace rurizuvod {

// Returns 0 when the message file cannot be opened for reading, else 1.
// With createFlag non-zero a missing message file is created holding only
// the header line. Failures are reported by printed lines ending in CR LF.
int32_t StampHeader(const char* path, const char* headerName, const char* headerValue, int32_t createFlag);

// The start of the copy's path: "_" put after the path's last '\\' or '/'
// (whichever comes later); a path with neither gets its copy in the current
// folder. False when it would pass the path limit.
bool StampCopyPrefix(const char* path, FixedText<kPathSize>* prefix);

}  // namespace rurizuvod
