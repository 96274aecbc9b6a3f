// Writing a header line "<name>: <value>\r\n" into a message file.
//
// The message is copied byte for byte to "_" + its file name in the same
// folder, with the header line in place of every existing header line of
// that name (matched without regard to letter case), or else directly before
// the empty line that ends the header block, or else at the end; the copy
// then replaces the message file with one rename, so the message is never
// missing from its path.
#pragma once

#include <cstdint>

namespace rurizuvod {

// Returns 0 when the message file cannot be opened for reading, else 1.
// With createFlag non-zero a missing message file is created holding only
// the header line. Failures are reported by printed lines ending in CR LF.
int32_t StampHeader(const char* path, const char* headerName, const char* headerValue,
                    int32_t createFlag);

}  // namespace rurizuvod
