// Reading a whole file: into memory up to a size cap, or in pieces, so that
// a caller digests or copies input of any size in the same small memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace rurizuvod {

// Reads the file at path into *bytes (replacing what it held). Returns 0, or
// the errno value of a failed open or read (EISDIR for a folder), or EFBIG
// when the file holds more than maxBytes bytes; *bytes is then emptied.
int ReadWholeFile(const char* path, std::size_t maxBytes, std::string* bytes);

// The same for an open descriptor (a pipe: standard input), read to its end.
int ReadWholeDescriptor(int fd, std::size_t maxBytes, std::string* bytes);

// Takes each piece read, in order (a piece is valid only during the call):
// 0 to go on, or an errno value that stops the read and is given back.
using PieceTaker = std::function<int(std::string_view piece)>;

// Reads an open descriptor to its end, piece by piece. 0, or the errno
// value of a failed read or of the taker; the pieces before a failure were
// taken.
int ReadDescriptorInPieces(int fd, const PieceTaker& take);

}  // namespace rurizuvod
