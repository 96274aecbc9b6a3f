// The text dictionary file: a header line "Token<TAB>spam total<TAB>ham total"
// and one line "token<TAB>spam count<TAB>ham count" per row in use, in table
// order, every line ending in CR LF. No quoting, no escaping, no row count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dictionary/token_dictionary.h"
#include "persistence/store_interface.h"

namespace rurizuvod {

// Writes the dictionary to its path: a new file put in place by one rename,
// so a failed save (reported with the path and the system's reason) leaves
// the old file as it was. Gives 1 when the file was written, 0 when not;
// WriteTextFile gives the system's reason.
int32_t WriteTextDictionary(TokenDictionary& dictionary);
Status WriteTextFile(TokenDictionary& dictionary);

// Reads the file at the dictionary's path into a freshly reset dictionary.
// Gives 0 (after "\nLoading Dictionary Failed.\n") when the file cannot be
// opened, 1 otherwise. Reading stops when the table is full. A file that is
// there but cannot be opened, or a read that fails part-way or runs out of
// memory (reported with a line, the tokens read so far kept), gives 0 and
// sets loadFailed.
int32_t ReadTextDictionary(TokenDictionary& dictionary);

// Where the reader takes its bytes from: Read gives the count read, 0 at the
// end, or -1 when the read failed (error() then says why).
class TextByteSource {
 public:
  virtual ~TextByteSource() = default;
  virtual long Read(char* buffer, std::size_t size) = 0;
  virtual int error() const = 0;
};

// ReadTextDictionary once the file is open: the file is read in large blocks
// and cut into the lines a text-mode line reader with a 1,024-byte buffer
// gives (CR LF becomes LF, a lone CR stays, lines of 1,024 bytes or more
// arrive in pieces of 1,023), each a row unless its first column is empty or
// 64 bytes or longer; a line without a tab is a token with counts of 0.
int32_t ReadTextDictionaryBlocks(TokenDictionary& dictionary, TextByteSource& bytes);

}  // namespace rurizuvod
