// The text dictionary file: a header line "Token<TAB>spam total<TAB>ham total"
// and one line "token<TAB>spam count<TAB>ham count" per row in use, in table
// order, every line ending in CR LF. No quoting, no escaping, no row count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dictionary/token_dictionary.h"

namespace rurizuvod {

// One token as a file reader hands it to the dictionary.
struct LoadedToken {
  char text[64] = {};  // NUL-terminated, at most 63 bytes
  int32_t length = 0;  // bytes in text, terminator excluded
  int32_t hamCount = 0;
  int32_t spamCount = 0;
};

// Gives the token a new row with the record's counts unless it already has
// one (the first occurrence in a file wins) or the table is full. Gives 1,
// or 0 when memory ran out for the row: loadFailed is then set, so that no
// save replaces the file with the rows it did hold, and the reader stops.
int32_t AddLoadedToken(TokenDictionary& dictionary, const LoadedToken& token);

// A load that ran out of memory: prints "\nLoading Dictionary Failed: out of
// memory after N tokens\n", sets loadFailed (the rows so far stay for
// scoring) and gives 0.
int32_t FailLoadOutOfMemory(TokenDictionary& dictionary);

// Writes the dictionary to its path: a new file put in place by one rename,
// so a failed save (reported with the path and the system's reason) leaves
// the old file as it was. Gives 1.
int32_t WriteTextDictionary(TokenDictionary& dictionary);

// Reads the file at the dictionary's path into a freshly reset dictionary.
// Gives 0 (after "\nLoading Dictionary Failed.\n") when the file cannot be
// opened, 1 otherwise. Reading stops when the table is full. A file that is
// there but cannot be opened, or a read that fails part-way or runs out of
// memory (reported with a line, the tokens read so far kept), gives 0 and
// sets loadFailed.
int32_t ReadTextDictionary(TokenDictionary& dictionary);

// Where the reader takes its lines from: ReadLine as LineReader's, error()
// the errno of a read that failed (0 when none did).
class TextLineSource {
 public:
  virtual ~TextLineSource() = default;
  virtual bool ReadLine(char* buffer, std::size_t size) = 0;
  virtual int error() const = 0;
};

// The line-by-line reader: ReadTextDictionary's results through LineReader,
// kept as the reference the block reader is checked against; tests hand in
// a source whose reads fail.
int32_t ReadTextDictionaryLines(TokenDictionary& dictionary, TextLineSource& lines);

// ReadTextDictionary through the line-by-line reader (the reference path).
int32_t ReadTextDictionaryLineByLine(TokenDictionary& dictionary);

// Where the block reader takes its bytes from: Read gives the count read, 0
// at the end, or -1 when the read failed (error() then says why).
class TextByteSource {
 public:
  virtual ~TextByteSource() = default;
  virtual long Read(char* buffer, std::size_t size) = 0;
  virtual int error() const = 0;
};

// ReadTextDictionary once the file is open: the file is read in large blocks
// and cut into the same lines the line-by-line reader gives (CR LF becomes
// LF, a lone CR stays, lines of 1,024 bytes or more arrive in pieces of
// 1,023), with the same rows, totals, printed lines and flags.
int32_t ReadTextDictionaryBlocks(TokenDictionary& dictionary, TextByteSource& bytes);

}  // namespace rurizuvod
