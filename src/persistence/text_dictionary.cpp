// Writing and reading the tab-separated text dictionary file.
#include "persistence/text_dictionary.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dictionary/token_index.h"
#include "message/text_search.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace rurizuvod {
namespace {

constexpr std::size_t kLineSize = 1024;
constexpr std::size_t kTokenSize = sizeof(LoadedToken::text);

// atol over a column: leading blanks, a sign, digits; 0 without digits.
// Out-of-range values keep their low 32 bits, as a 32-bit long would.
int32_t ColumnNumber(const char* column) {
  return static_cast<int32_t>(std::strtol(column, nullptr, 10));
}

// Column n of a tab-separated line, or "" when the line gives none.
void TakeColumn(const char* line, int number, char* out, std::size_t size) {
  out[0] = '\0';
  GetField(line, "\t", number, out, size, 0);
}

void StripLineFeed(char* line) {
  std::size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
}

void AppendNumber(std::string& line, int32_t value) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  line.append(digits, result.ptr);
}

void ReportSaveFailure(const char* path, int error) {
  ConsolePrint("Dictionary could not be saved to %s: %s\n", path, SystemErrorText(error).c_str());
}

}  // namespace

int32_t AddLoadedToken(TokenDictionary& dictionary, const LoadedToken& token) {
  // A full table takes nothing more (a repeated token would change nothing).
  if (dictionary.rowsUsed >= kDictionaryRows) return 1;
  char text[kTokenSize];
  std::size_t length = strnlen(token.text, kTokenSize - 1);
  std::memcpy(text, token.text, length);
  text[length] = '\0';

  int32_t* nodeRow = FindOrInsertToken(dictionary.index, text);
  if (nodeRow == nullptr || *nodeRow >= 0) return 1;
  TokenEntry& entry = dictionary.entries[dictionary.rowsUsed];
  try {
    entry.token = CopyTokenText(text);
  } catch (const std::bad_alloc&) {
    // The token is skipped; its node keeps no row.
    ConsoleWrite("Insufficient memory available\n");
    return 1;
  }
  *nodeRow = dictionary.rowsUsed;
  ++dictionary.rowsUsed;
  entry.hamCount = token.hamCount;
  entry.spamCount = token.spamCount;
  entry.state = 1;
  return 1;
}

int32_t WriteTextDictionary(TokenDictionary& dictionary) {
  const char* path = dictionary.path;
  AtomicFileWriter writer;
  if (path[0] == '\0') {
    ReportSaveFailure(path, ENOENT);
    return 1;
  }
  if (!writer.Open(path, FileMode::kText)) {
    ReportSaveFailure(path, writer.error());
    return 1;
  }
  std::string line;
  line.reserve(kLineSize);
  // Every line: a first column, then the spam figure, then the ham figure.
  auto writeLine = [&writer, &line](const char* first, int32_t spam, int32_t ham) {
    line.assign(first);
    line.push_back('\t');
    AppendNumber(line, spam);
    line.push_back('\t');
    AppendNumber(line, ham);
    line.push_back('\n');
    writer.Write(line);
  };
  writeLine("Token", dictionary.spamMessages, dictionary.hamMessages);

  int32_t rows = dictionary.rowsUsed < kDictionaryRows ? dictionary.rowsUsed : kDictionaryRows;
  for (int32_t i = 0; i < rows; ++i) {
    const TokenEntry& entry = dictionary.entries[i];
    if (entry.state != 1 || !entry.token) continue;
    writeLine(entry.token.get(), entry.spamCount, entry.hamCount);
  }
  if (!writer.Commit()) ReportSaveFailure(path, writer.error());
  return 1;
}

namespace {

// The dictionary file through the text-mode line reader.
class FileLines : public TextLineSource {
 public:
  explicit FileLines(LineReader& reader) : reader_(reader) {}
  bool ReadLine(char* buffer, std::size_t size) override { return reader_.ReadLine(buffer, size); }
  int error() const override { return reader_.error(); }

 private:
  LineReader& reader_;
};

// A read that broke off: the rows so far stay for scoring, but the file is
// marked so that no save replaces it with them.
int32_t FailPartway(TokenDictionary& dictionary, int error) {
  ConsolePrint("\nLoading Dictionary Failed: read error after %ld tokens: %s\n",
               static_cast<long>(dictionary.rowsUsed), SystemErrorText(error).c_str());
  dictionary.loadFailed = true;
  return 0;
}

}  // namespace

int32_t ReadTextDictionary(TokenDictionary& dictionary) {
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

}  // namespace rurizuvod
