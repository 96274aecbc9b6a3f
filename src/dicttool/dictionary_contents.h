// A whole dictionary read out through its form's store, and written into
// another one: what rurizuvod-dict's subcommands work on.
//
// Contract: every dictionary here is a TokenDictionary of its own (on the
// heap), so two table forms can be open at once; the engine's lines go to a
// console capture, and only those that say why something failed reach
// standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/token_counts.h"
#include "dictionary/token_dictionary.h"
#include "persistence/store_interface.h"

namespace rurizuvod::dicttool {

struct TokenRow {
  std::string token;
  TokenCounts counts;
};

struct DictionaryContents {
  std::string form;  // the form's name
  MessageTotals totals;
  std::vector<TokenRow> tokens;  // in memcmp order of the token bytes
  std::optional<int32_t> tokenizer;
};

// A dictionary opened for one subcommand, released with it.
class OpenedDictionary {
 public:
  OpenedDictionary();
  ~OpenedDictionary();
  OpenedDictionary(const OpenedDictionary&) = delete;
  OpenedDictionary& operator=(const OpenedDictionary&) = delete;

  // Opens `path` in `mode`. False after a line on standard error when it
  // could not be opened (kRead: also when nothing is there).
  bool Open(const std::string& path, OpenMode mode);
  // Gives the dictionary the store of `path`'s form without opening it.
  // False after a line on standard error for a path that cannot be used.
  bool Select(const std::string& path);
  TokenDictionary& dictionary() { return *dictionary_; }
  DictionaryStore& store();

 private:
  std::unique_ptr<TokenDictionary> dictionary_;
};

// Reads every token, both totals and the tokenizer record. False after a
// line on standard error.
bool ReadContents(OpenedDictionary& opened, DictionaryContents* contents);

// What a copy left out.
struct CopyReport {
  int64_t unwritable = 0;  // tokens the target form cannot hold (too long, or bytes it cannot carry)
};

// Replaces the dictionary at `path` with `contents` (tokens, totals,
// tokenizer) in one commit. False after a line on standard error; the
// target is then left as it was.
bool WriteContents(const std::string& path, const DictionaryContents& contents, CopyReport* report);

// Writes the trouble lines the engine printed so far to standard error.
void ReportEngineTrouble();

}  // namespace rurizuvod::dicttool
