// Reading a whole file into memory, up to a size cap.
#pragma once

#include <cstddef>
#include <string>

namespace rurizuvod {

// Reads the file at path into *bytes (replacing what it held). Returns 0, or
// the errno value of a failed open or read (EISDIR for a folder), or EFBIG
// when the file holds more than maxBytes bytes; *bytes is then emptied.
int ReadWholeFile(const char* path, std::size_t maxBytes, std::string* bytes);

// The same for an open descriptor (a pipe: standard input), read to its end.
int ReadWholeDescriptor(int fd, std::size_t maxBytes, std::string* bytes);

}  // namespace rurizuvod
