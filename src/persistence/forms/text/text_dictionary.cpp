// Writing and reading the tab-separated text dictionary file.
#include "persistence/forms/text/text_dictionary.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/loaded_token.h"
#include "dictionary/token_index.h"
#include "persistence/store_interface.h"
#include "platform/files/file_replacement.h"
#include "platform/files/file_size.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"
#include "platform/output/console.h"
#include "platform/process/clock.h"
#include "platform/process/prefault.h"

namespace rurizuvod {
namespace {

constexpr std::size_t kLineSize = 1024;
constexpr std::size_t kTokenSize = sizeof(LoadedToken::text);

// atol over a column: leading blanks, a sign, digits; 0 without digits.
// Out-of-range values keep their low 32 bits, as a 32-bit long would.
int32_t ColumnNumber(const char* column) { return static_cast<int32_t>(std::strtol(column, nullptr, 10)); }

void AppendNumber(std::string& line, int32_t value) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  line.append(digits, result.ptr);
}

Status ReportSaveFailure(const char* path, int error) {
  ConsolePrint("Dictionary could not be saved to %s: %s\n", path, SystemErrorText(error).c_str());
  return Status::IOError(SystemErrorText(error));
}

}  // namespace

int32_t WriteTextDictionary(TokenDictionary& dictionary) { return WriteTextFile(dictionary).ok() ? 1 : 0; }

Status WriteTextFile(TokenDictionary& dictionary) {
  const char* path = dictionary.path;
  FileReplacement writer;
  if (path[0] == '\0') return ReportSaveFailure(path, ENOENT);
  if (int error = writer.Begin(path, {.mode = FileMode::kText})) return ReportSaveFailure(path, error);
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
    writeLine(entry.token, entry.spamCount, entry.hamCount);
  }
  if (int error = writer.Commit()) return ReportSaveFailure(path, error);
  return Status::Ok();
}

namespace {

// A read that broke off: the rows so far stay for scoring, but the file is
// marked so that no save replaces it with them.
int32_t FailPartway(TokenDictionary& dictionary, int error) {
  ConsolePrint("\nLoading Dictionary Failed: read error after %ld tokens: %s\n",
               static_cast<long>(dictionary.rowsUsed), SystemErrorText(error).c_str());
  dictionary.loadFailed = true;
  return 0;
}

// A file that could not be opened; only one that is not there may be
// created by the next save.
int32_t FailOpen(TokenDictionary& dictionary) {
  dictionary.loadFailed = errno != ENOENT && errno != ENOTDIR;
  ConsoleWrite("\nLoading Dictionary Failed.\n");
  return 0;
}

// The dictionary file as raw bytes, opened as LineReader opens it: a
// regular file only, and never waiting on a FIFO without a writer.
class FileBytes : public TextByteSource {
 public:
  bool Open(const char* path) {
    fd_ = OpenRegularFile(path);
    return fd_.valid();
  }
  long Read(char* buffer, std::size_t size) override {
    long n = ReadSome(fd_.get(), buffer, size);
    if (n < 0) error_ = errno;
    return n;
  }
  int error() const override { return error_; }
  long long size() const { return FileSize(fd_.get()); }

 private:
  UniqueFd fd_;
  int error_ = 0;
};

// Cuts a byte source into the lines LineReader gives for a 1,024-byte
// buffer in text mode, each without its line feed (or CR LF). Each line is
// handed out in place, valid until the next call.
class BlockLines {
 public:
  explicit BlockLines(TextByteSource& source)
      : source_(source), buffer_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {
    PrefaultForWriting(buffer_.get(), kBlockSize);
  }

  bool Next(const char** line, std::size_t* length) {
    constexpr std::size_t kRoom = kLineSize - 1;
    // The reader looks one byte past its room: a CR LF pair there still fits.
    if (end_ - begin_ < kRoom + 1) Fill();
    const std::size_t available = end_ - begin_;
    if (available == 0) return false;
    const char* data = buffer_.get() + begin_;
    const std::size_t window = available < kRoom + 1 ? available : kRoom + 1;
    const char* feed = static_cast<const char*>(std::memchr(data, '\n', window));
    std::size_t take;
    std::size_t content;
    if (feed == nullptr) {
      take = content = window < kRoom ? window : kRoom;
    } else {
      std::size_t at = static_cast<std::size_t>(feed - data);
      if (at >= 1 && data[at - 1] == '\r') {
        content = at - 1;
        take = at + 1;
      } else if (at == kRoom) {
        // The line feed is the byte past the room: it starts the next line.
        take = content = kRoom;
      } else {
        content = at;
        take = at + 1;
      }
    }
    begin_ += take;
    *line = data;
    *length = content;
    return true;
  }

  int error() const { return source_.error(); }

 private:
  // Large enough that reads are few, small enough that the buffer stays in
  // cache and costs few page faults; never cleared, only read into.
  static constexpr std::size_t kBlockSize = 128 * 1024;

  // Moves the unread bytes to the front and reads until the buffer is full
  // or the source ends or fails.
  void Fill() {
    if (done_) return;
    if (begin_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    while (end_ < kBlockSize) {
      long n = source_.Read(buffer_.get() + end_, kBlockSize - end_);
      if (n <= 0) {
        done_ = true;
        return;
      }
      end_ += static_cast<std::size_t>(n);
    }
  }

  TextByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool done_ = false;
};

// atol over a column of a line (not terminated), as ColumnNumber. A column
// of at most nine digits and nothing else, what saved files hold, is read
// here directly; anything else goes through ColumnNumber.
int32_t SpanNumber(const char* text, std::size_t length) {
  if (length > 0 && length <= 9) {
    int32_t value = 0;
    std::size_t at = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) value = value * 10 + (text[at] - '0');
    if (at == length) return value;
  }
  char column[kLineSize];
  if (length > 0) std::memcpy(column, text, length);
  column[length] = '\0';
  return ColumnNumber(column);
}

// A line's columns as the tab-separated field reader gives them: a line
// without a tab has only its first; with one tab the third is the second.
struct LineColumns {
  std::string_view first;
  std::string_view second;
  std::string_view third;
};

LineColumns SplitColumns(const char* line, std::size_t length) {
  // A NUL byte ends the line as its text is read.
  if (const void* nul = std::memchr(line, '\0', length)) {
    length = static_cast<std::size_t>(static_cast<const char*>(nul) - line);
  }
  const char* end = line + length;
  LineColumns columns;
  const char* tab = static_cast<const char*>(std::memchr(line, '\t', length));
  if (tab == nullptr) {
    columns.first = std::string_view(line, length);
    return columns;
  }
  columns.first = std::string_view(line, static_cast<std::size_t>(tab - line));
  const char* second = tab + 1;
  tab = static_cast<const char*>(std::memchr(second, '\t', static_cast<std::size_t>(end - second)));
  if (tab == nullptr) {
    columns.second = columns.third = std::string_view(second, static_cast<std::size_t>(end - second));
    return columns;
  }
  columns.second = std::string_view(second, static_cast<std::size_t>(tab - second));
  const char* third = tab + 1;
  tab = static_cast<const char*>(std::memchr(third, '\t', static_cast<std::size_t>(end - third)));
  columns.third = std::string_view(third, static_cast<std::size_t>((tab != nullptr ? tab : end) - third));
  return columns;
}

}  // namespace

int32_t ReadTextDictionary(TokenDictionary& dictionary) {
  FileBytes bytes;
  if (!bytes.Open(dictionary.path)) return FailOpen(dictionary);
  // Saved lines average well over 16 bytes, so this rarely sizes the index
  // for more tokens than the file holds.
  if (long long size = bytes.size(); size > 0)
    ReserveIndex(dictionary.index, static_cast<std::size_t>(size / 16));
  return ReadTextDictionaryBlocks(dictionary, bytes);
}

int32_t ReadTextDictionaryBlocks(TokenDictionary& dictionary, TextByteSource& bytes) {
  long started = MonotonicMillis();
  BlockLines lines(bytes);
  const char* line;
  std::size_t length;
  if (!lines.Next(&line, &length)) {
    if (lines.error() != 0) return FailPartway(dictionary, lines.error());
    dictionary.spamMessages = 0;
    dictionary.hamMessages = 0;
    ConsoleWrite("\nEmpty dictionary loaded\n");
    return 1;
  }
  LineColumns columns = SplitColumns(line, length);
  dictionary.spamMessages = SpanNumber(columns.second.data(), columns.second.size());
  dictionary.hamMessages = SpanNumber(columns.third.data(), columns.third.size());

  // Tokens are parsed a batch ahead of being added: each one's slot is asked
  // for when it is parsed, so the lookups of a batch overlap their waits on
  // memory instead of taking them one after another.
  struct Parsed {
    LoadedToken token;
    uint32_t hash;
  };
  std::array<Parsed, 16> batch;
  std::size_t pending = 0;
  // False when memory ran out for a row.
  auto addPending = [&dictionary, &batch, &pending]() {
    for (std::size_t i = 0; i < pending; ++i) {
      const LoadedToken& token = batch[i].token;
      if (!AddLoadedRow(dictionary, token.text, static_cast<std::size_t>(token.length), batch[i].hash,
                        token.hamCount, token.spamCount)) {
        return false;
      }
    }
    pending = 0;
    return true;
  };
  while (lines.Next(&line, &length)) {
    // Each pending token adds at most one row: only near a full table does
    // the count have to be exact before the next line.
    if (dictionary.rowsUsed + static_cast<int32_t>(pending) >= kDictionaryRows && !addPending()) {
      return FailLoadOutOfMemory(dictionary);
    }
    if (dictionary.rowsUsed >= kDictionaryRows) {
      ConsolePrint("\nDictionary table full at %ld tokens: the rest of the file is not read\n",
                   static_cast<long>(dictionary.rowsUsed));
      break;
    }
    columns = SplitColumns(line, length);
    if (columns.first.empty() || columns.first.size() >= kTokenSize) continue;
    Parsed& parsed = batch[pending];
    LoadedToken& token = parsed.token;
    std::memcpy(token.text, columns.first.data(), columns.first.size());
    token.text[columns.first.size()] = '\0';
    token.length = static_cast<int32_t>(columns.first.size());
    token.spamCount = SpanNumber(columns.second.data(), columns.second.size());
    token.hamCount = SpanNumber(columns.third.data(), columns.third.size());
    parsed.hash = IndexHash(token.text, columns.first.size());
    PrefetchIndexSlot(dictionary.index, parsed.hash);
    if (++pending == batch.size() && !addPending()) return FailLoadOutOfMemory(dictionary);
  }
  if (!addPending()) return FailLoadOutOfMemory(dictionary);
  if (lines.error() != 0) return FailPartway(dictionary, lines.error());

  ConsoleWrite("\nDictionary Load Status:\n");
  ConsolePrint("Time Taken: %ld milliseconds\n", MonotonicMillis() - started);
  ConsolePrint("Dictionary Size: %ld tokens\n\n", static_cast<long>(dictionary.rowsUsed));
  return 1;
}

}  // namespace rurizuvod
