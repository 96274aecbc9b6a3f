// Fuzz target for the text dictionary reader: the input is read as a
// dictionary file, written back and read again. The rows must keep the
// table's invariants, and the second read must give the first one's rows and
// totals (the writer's file is the reader's fixed point). Breaks trap.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/fixed_text.h"
#include "dictionary/token_dictionary.h"
#include "dictionary/token_index.h"
#include "persistence/forms/text/text_dictionary.h"
#include "platform/output/console.h"
#include "scratch_file.h"

namespace {

using namespace rurizuvod;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Empties the rows the last read filled and resets the rest.
void Empty(TokenDictionary& dictionary, const char* path) {
  for (int32_t i = 0; i < dictionary.rowsUsed; ++i) {
    dictionary.entries[i] = TokenEntry();
  }
  ResetDictionary(dictionary);
  CopyBounded(dictionary.path, sizeof dictionary.path, path);
}

void CheckRows(const TokenDictionary& dictionary) {
  Check(dictionary.rowsUsed >= 0 && dictionary.rowsUsed <= kDictionaryRows);
  for (int32_t i = 0; i < dictionary.rowsUsed; ++i) {
    const TokenEntry& entry = dictionary.entries[i];
    Check(entry.state == 1 && entry.token != nullptr);
    const size_t length = std::strlen(entry.token);
    Check(length >= 1 && length <= 63);
    Check(std::strchr(entry.token, '\t') == nullptr && std::strchr(entry.token, '\n') == nullptr);
    Check(FindTokenRow(dictionary.index, entry.token) == i);
  }
}

bool SameContent(const TokenDictionary& a, const TokenDictionary& b) {
  if (a.rowsUsed != b.rowsUsed || a.spamMessages != b.spamMessages || a.hamMessages != b.hamMessages) {
    return false;
  }
  for (int32_t i = 0; i < a.rowsUsed; ++i) {
    const TokenEntry& x = a.entries[i];
    const TokenEntry& y = b.entries[i];
    if (std::strcmp(x.token, y.token) != 0 || x.spamCount != y.spamCount || x.hamCount != y.hamCount) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchFile input("text_dictionary_fuzz_in");
  static ScratchFile output("text_dictionary_fuzz_out");
  static auto first = std::make_unique<TokenDictionary>();
  static auto second = std::make_unique<TokenDictionary>();

  ConsoleCapture quiet;  // the reader's status lines are not the point here
  input.Write(data, size);
  Empty(*first, input.c_str());
  Check(ReadTextDictionary(*first) == 1);
  CheckRows(*first);

  CopyBounded(first->path, sizeof first->path, output.c_str());
  Check(WriteTextDictionary(*first) == 1);
  Empty(*second, output.c_str());
  Check(ReadTextDictionary(*second) == 1);
  CheckRows(*second);
  Check(SameContent(*first, *second));
  return 0;
}
