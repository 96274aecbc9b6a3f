// The table forms: the forms whose data is the in-memory table
// (TokenDictionary), the text file, the XML file and the remote session.
// They share every operation of the store interface but reading and
// writing their file.
//
// Contract (beyond store_interface.h): Open with kCreate clears the table
// (rows, totals, training side) and reads nothing; kRead and kWrite reset it
// and read the file (memory running out in a reader ends the load as a
// failed one: see FailLoadOutOfMemory). Apply adds a row for a token the table does not hold,
// and stops with kTableFull before any token it would add once the table
// holds 199,999 rows (before a token it already holds, too, so that a caller
// making room sees every token in turn). A token's row that a purge marked
// still takes counts until the next Commit and Open. Subtracting never adds
// rows; a row it takes down to two zero counts is marked as a purge marks it.
#pragma once

#include <span>

#include "dictionary/token_dictionary.h"
#include "persistence/store_interface.h"

namespace rurizuvod {

class TableStore : public DictionaryStore {
 public:
  TableStore(const char* path, TokenDictionary& dictionary, const StoreTraits& traits)
      : DictionaryStore(traits, path), dictionary_(dictionary) {}

  Status Open(OpenMode mode) final;
  // The table's rows and totals; a form tells more where it can.
  OpenReport LastOpen() const override;
  StoreFigures Figures() final;
  bool Lookup(std::span<const TokenItem> tokens, std::span<TokenCounts> counts, MessageTotals* totals) final;
  ApplyOutcome Apply(const MessageCounts& message) final;
  MessageTotals Totals() final;
  Status ForEachToken(const TokenVisitor& visitor) final;
  Status RemoveTokens(std::span<const TokenItem> tokens) final;
  Status Commit() final;
  void Close() final;
  // A file on disk: its size (none when it is not there).
  std::optional<uint64_t> SizeOnDisk() const override;
  // Anything at the path but a missing file (one that cannot be read, a
  // FIFO, a folder count too).
  bool Present() override;

 protected:
  // The form's reader: fills the freshly reset table from the dictionary's
  // path, printing the form's lines. False when it could not be read.
  virtual bool ReadFile() = 0;
  // The form's writer: writes the rows in use to the dictionary's path.
  // Fails when the file could not be written (the old one stays).
  virtual Status WriteFile() = 0;

  TokenDictionary& dictionary() { return dictionary_; }
  const TokenDictionary& dictionary() const { return dictionary_; }

 private:
  TokenDictionary& dictionary_;
};

}  // namespace rurizuvod
