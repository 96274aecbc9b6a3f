// The line-by-line reference reader of the text dictionary.
#include "support/text_dictionary_reference.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/text_search.h"
#include "dictionary/loaded_token.h"
#include "platform/files/text_file.h"
#include "platform/output/console.h"
#include "platform/process/clock.h"

namespace rurizuvod::testing {
namespace {

constexpr std::size_t kLineSize = 1024;

// atol over a column: leading blanks, a sign, digits; 0 without digits; the
// low 32 bits kept.
int32_t ColumnNumber(const char* column) { return static_cast<int32_t>(std::strtol(column, nullptr, 10)); }

// Column n of a tab-separated line, or "" when the line gives none.
void TakeColumn(const char* line, int number, char* out, std::size_t size) {
  out[0] = '\0';
  GetField(line, "\t", number, out, size, 0);
}

void StripLineFeed(char* line) {
  std::size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
}

int32_t FailPartway(TokenDictionary& dictionary, int error) {
  ConsolePrint("\nLoading Dictionary Failed: read error after %ld tokens: %s\n",
               static_cast<long>(dictionary.rowsUsed), SystemErrorText(error).c_str());
  dictionary.loadFailed = true;
  return 0;
}

class FileLines : public TextLineSource {
 public:
  explicit FileLines(LineReader& reader) : reader_(reader) {}
  bool ReadLine(char* buffer, std::size_t size) override { return reader_.ReadLine(buffer, size); }
  int error() const override { return reader_.error(); }

 private:
  LineReader& reader_;
};

}  // namespace

int32_t ReadTextDictionaryLineByLine(TokenDictionary& dictionary) {
  LineReader reader;
  if (!reader.Open(dictionary.path, FileMode::kText)) {
    // Only a file that is not there may be created by the next save.
    dictionary.loadFailed = errno != ENOENT && errno != ENOTDIR;
    ConsoleWrite("\nLoading Dictionary Failed.\n");
    return 0;
  }
  FileLines lines(reader);
  return ReadTextDictionaryLines(dictionary, lines);
}

int32_t ReadTextDictionaryLines(TokenDictionary& dictionary, TextLineSource& reader) {
  long started = MonotonicMillis();
  char line[kLineSize];
  if (!reader.ReadLine(line, sizeof line)) {
    if (reader.error() != 0) return FailPartway(dictionary, reader.error());
    dictionary.spamMessages = 0;
    dictionary.hamMessages = 0;
    ConsoleWrite("\nEmpty dictionary loaded\n");
    return 1;
  }

  // A header without tabs gives totals of 0.
  StripLineFeed(line);
  char column[kLineSize];
  TakeColumn(line, 2, column, sizeof column);
  dictionary.spamMessages = ColumnNumber(column);
  TakeColumn(line, 3, column, sizeof column);
  dictionary.hamMessages = ColumnNumber(column);

  // Lines longer than the buffer arrive in pieces, each taken as a line. A
  // line without a tab is a token with counts of 0; a token of 64 bytes or
  // more comes out of its column empty and is skipped.
  LoadedToken token;
  while (reader.ReadLine(line, sizeof line)) {
    if (dictionary.rowsUsed >= kDictionaryRows) {
      ConsolePrint("\nDictionary table full at %ld tokens: the rest of the file is not read\n",
                   static_cast<long>(dictionary.rowsUsed));
      break;
    }
    StripLineFeed(line);
    TakeColumn(line, 1, token.text, sizeof token.text);
    if (token.text[0] == '\0') continue;
    token.length = static_cast<int32_t>(std::strlen(token.text));
    TakeColumn(line, 2, column, sizeof column);
    token.spamCount = ColumnNumber(column);
    TakeColumn(line, 3, column, sizeof column);
    token.hamCount = ColumnNumber(column);
    AddLoadedToken(dictionary, token);
  }
  if (reader.error() != 0) return FailPartway(dictionary, reader.error());

  ConsoleWrite("\nDictionary Load Status:\n");
  ConsolePrint("Time Taken: %ld milliseconds\n", MonotonicMillis() - started);
  ConsolePrint("Dictionary Size: %ld tokens\n\n", static_cast<long>(dictionary.rowsUsed));
  return 1;
}

long FailingBytes::Read(char* buffer, std::size_t size) {
  if (next_ == bytes_.size()) {
    failed_ = true;
    return -1;
  }
  const std::size_t n = std::min({size, bytes_.size() - next_, std::size_t{7}});
  bytes_.copy(buffer, n, next_);
  next_ += n;
  return static_cast<long>(n);
}

}  // namespace rurizuvod::testing
