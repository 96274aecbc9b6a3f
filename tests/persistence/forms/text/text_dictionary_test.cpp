// The text dictionary file: the exact bytes written, the reader's quirks, its
// capacity stop, and saves that fail without harming the old file.
#include "persistence/forms/text/text_dictionary.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "dictionary/loaded_token.h"
#include "dictionary/token_index.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/test_support.h"
#include "support/text_dictionary_reference.h"

namespace rurizuvod {
namespace {

// One dictionary row as these tests compare it. The state is not kept here, because Rows checks it
// as it collects.
struct Row {
  std::string token;
  int32_t spam;
  int32_t ham;
  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.token << "/" << row.spam << "/" << row.ham; }

// Collects the used rows in table order. For each row it also checks that the state is 1 and that
// the index maps the token back to that same row. A reader that filled entries without indexing
// them would fail here even when the texts match.
std::vector<Row> Rows(const TokenDictionary& dictionary) {
  std::vector<Row> rows;
  for (int32_t i = 0; i < dictionary.rowsUsed; ++i) {
    const TokenEntry& entry = dictionary.entries[i];
    rows.push_back({entry.token, entry.spamCount, entry.hamCount});
    EXPECT_EQ(entry.state, 1);
    EXPECT_EQ(FindTokenRow(dictionary.index, entry.token), i);
  }
  return rows;
}

class TextDictionaryTest : public ::testing::Test {
 protected:
  // The dictionary is reached through the reference Dictionary() returns, so each test clears it
  // first and starts from an empty table.
  void SetUp() override { ClearDictionary(dictionary_); }

  // Reads `bytes` as a dictionary file and gives what was printed.
  std::string ReadBytes(const std::string& bytes) {
    // The file is rewritten for every call, and the read is expected to return 1. MaskTimes
    // replaces the elapsed time, so the printed status can be compared exactly.
    std::string path = folder_.File("read.tab");
    testing::WriteFile(path, bytes);
    StoreDictionaryPath(dictionary_, path.c_str());
    ResetDictionary(dictionary_);
    ConsoleCapture capture;
    EXPECT_EQ(ReadTextDictionary(dictionary_), 1);
    return testing::MaskTimes(capture.Take());
  }

  // Fills the next entry directly, bypassing the loader, and copies the text into the index's text
  // store. The caller keeps rowsUsed below the table's size.
  void AddRow(const char* token, int32_t spam, int32_t ham, int32_t state) {
    TokenEntry& entry = dictionary_.entries[dictionary_.rowsUsed++];
    entry.token = dictionary_.index.texts.Copy(token, std::strlen(token));
    entry.spamCount = spam;
    entry.hamCount = ham;
    entry.state = state;
  }

  testing::TempDir folder_;
  TokenDictionary& dictionary_ = Dictionary();
};

TEST_F(TextDictionaryTest, WorkedExampleIsWrittenByteForByteAndReadBack) {
  dictionary_.spamMessages = 12;
  dictionary_.hamMessages = 30;
  AddRow("winner", 7, 0, 1);
  AddRow("agenda", 1, 9, 1);
  AddRow("tuesday", 4, 4, 0);  // purged: left out
  std::string path = folder_.File("example.tab");
  StoreDictionaryPath(dictionary_, path.c_str());

  ConsoleCapture capture;
  EXPECT_EQ(WriteTextDictionary(dictionary_), 1);
  EXPECT_EQ(capture.Take(), "");
  const std::string expected = "Token\t12\t30\r\nwinner\t7\t0\r\nagenda\t1\t9\r\n";
  // Checks the expected string itself. The header "Token\t12\t30\r\n" is 13 bytes and each of the
  // two kept rows is 12, so 13 + 12 + 12 = 37. The purged row adds nothing.
  ASSERT_EQ(expected.size(), 37u);
  EXPECT_EQ(testing::ReadFile(path), expected);

  // Reads back the file just written, so writer and reader are checked against each other.
  ResetDictionary(dictionary_);
  EXPECT_EQ(ReadTextDictionary(dictionary_), 1);
  EXPECT_EQ(testing::MaskTimes(capture.Take()),
            "\nDictionary Load Status:\nTime Taken: N milliseconds\nDictionary Size: 2 tokens\n\n");
  EXPECT_EQ(dictionary_.spamMessages, 12);
  EXPECT_EQ(dictionary_.hamMessages, 30);
  EXPECT_EQ(Rows(dictionary_), (std::vector<Row>{{"winner", 7, 0}, {"agenda", 1, 9}}));
}

TEST_F(TextDictionaryTest, EmptyDictionaryIsTheHeaderAlone) {
  std::string path = folder_.File("empty.tab");
  StoreDictionaryPath(dictionary_, path.c_str());
  WriteTextDictionary(dictionary_);
  // With no rows the file is the header alone, with zero totals.
  EXPECT_EQ(testing::ReadFile(path), "Token\t0\t0\r\n");
}

struct ReadCase {
  const char* name;
  std::string bytes;
  int32_t spamMessages, hamMessages;
  std::vector<Row> rows;
};

TEST_F(TextDictionaryTest, ReaderQuirks) {
  const std::string token63(63, 'x');
  const std::string token64(64, 'y');
  const ReadCase cases[] = {
      {"first duplicate wins", "Token\t1\t2\r\nsame\t3\t4\r\nsame\t5\t6\r\n", 1, 2, {{"same", 3, 4}}},
      {"64-byte token skipped, 63 kept",
       "Token\t0\t0\r\n" + token64 + "\t1\t1\r\n" + token63 + "\t2\t2\r\n",
       0,
       0,
       {{token63, 2, 2}}},
      {"two columns repeat the last", "Token\t0\t0\r\ntok\t5\r\n", 0, 0, {{"tok", 5, 5}}},
      {"empty first column skipped", "Token\t0\t0\r\n\t3\t4\r\n\r\nok\t1\t1\r\n", 0, 0, {{"ok", 1, 1}}},
      {"header without line break", "Token\t5\t6", 5, 6, {}},
      {"header without tabs", "Token\r\nok\t1\t2\r\n", 0, 0, {{"ok", 1, 2}}},
      {"line without tab has counts 0", "Token\t1\t1\r\nlonely\r\n", 1, 1, {{"lonely", 0, 0}}},
      {"numbers as atol reads them",
       "Token\t-3\t 8x\r\na\t\t\r\nb\t1\t-2\r\nc\tx7\t+4\r\n",
       -3,
       8,
       {{"a", 0, 0}, {"b", 1, -2}, {"c", 0, 4}}},
      {"line feeds alone", "Token\t2\t3\nlf\t1\t1\n", 2, 3, {{"lf", 1, 1}}},
      {"lone carriage return after the last column", "Token\t2\t3\r\r\ncr\t1\t9\r\r\n", 2, 3, {{"cr", 1, 9}}},
      {"long line read in 1023-byte pieces",
       "Token\t0\t0\r\n" + std::string(1030, 'a') + "\t1\t2\r\n",
       0,
       0,
       {{"aaaaaaa", 1, 2}}},
  };
  // In the long-line case the reader splits the line into pieces. The first piece is 1023 'a's,
  // which is longer than any kept token, so it is skipped. The rest, "aaaaaaa\t1\t2" (1030 − 1023
  // = 7 letters), becomes a row of its own. The atol case reads "-3" as −3, " 8x" as 8, "x7" as 0
  // and "+4" as 4.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before every case, just as SetUp clears before every test, so rows from one case
    // never carry into the next.
    ClearDictionary(dictionary_);
    std::string out = ReadBytes(c.bytes);
    // The printed size counts only the rows that were kept, not the lines read.
    EXPECT_EQ(out, "\nDictionary Load Status:\nTime Taken: N milliseconds\nDictionary Size: " +
                       std::to_string(c.rows.size()) + " tokens\n\n");
    EXPECT_EQ(dictionary_.spamMessages, c.spamMessages);
    EXPECT_EQ(dictionary_.hamMessages, c.hamMessages);
    EXPECT_EQ(Rows(dictionary_), c.rows);
  }
}

TEST_F(TextDictionaryTest, ZeroByteFileIsAnEmptyDictionary) {
  // A nonzero total is set first, so the later check shows that reading an empty file resets the
  // totals to 0.
  dictionary_.spamMessages = 4;
  EXPECT_EQ(ReadBytes(""), "\nEmpty dictionary loaded\n");
  EXPECT_EQ(dictionary_.rowsUsed, 0);
  EXPECT_EQ(dictionary_.spamMessages, 0);
}

TEST_F(TextDictionaryTest, MissingFileFailsTheRead) {
  StoreDictionaryPath(dictionary_, folder_.File("absent.tab").c_str());
  ResetDictionary(dictionary_);
  ConsoleCapture capture;
  // A missing file returns 0 and prints the short failure line, with no load status.
  EXPECT_EQ(ReadTextDictionary(dictionary_), 0);
  EXPECT_EQ(capture.Take(), "\nLoading Dictionary Failed.\n");
  EXPECT_EQ(dictionary_.rowsUsed, 0);
}

TEST_F(TextDictionaryTest, ReadingStopsAtTheTableCapacity) {
  std::string bytes = "Token\t1\t1\r\n";
  char line[32];
  for (uint32_t i = 0; i < 200005; ++i) {
    // Each token is i times an odd constant, wrapping in 32 bits and printed as 8 hex digits. An
    // odd multiplier is a bijection modulo 2^32, so all 200005 tokens are distinct and every line
    // would add a row.
    std::snprintf(line, sizeof line, "t%08x\t1\t2\r\n", i * 2654435761u);
    bytes += line;
  }
  std::string out = ReadBytes(bytes);
  EXPECT_EQ(dictionary_.rowsUsed, 200000);
  EXPECT_EQ(out,
            "\nDictionary table full at 200000 tokens: the rest of the file is not read\n"
            "\nDictionary Load Status:\nTime Taken: N milliseconds\nDictionary Size: 200000 tokens\n\n");
  // Row 199999 is the last one stored. The token built from i = 200000 was never added.
  std::snprintf(line, sizeof line, "t%08x", 199999u * 2654435761u);
  EXPECT_EQ(FindTokenRow(dictionary_.index, line), 199999);
  std::snprintf(line, sizeof line, "t%08x", 200000u * 2654435761u);
  EXPECT_EQ(FindTokenRow(dictionary_.index, line), -1);

  // AddLoadedToken itself refuses a row past the table.
  LoadedToken extra;
  extra.text[0] = 'q';
  extra.length = 1;
  // The call still returns 1, even though neither the row count nor the index changes.
  EXPECT_EQ(AddLoadedToken(dictionary_, extra), 1);
  EXPECT_EQ(dictionary_.rowsUsed, 200000);
  EXPECT_EQ(FindTokenRow(dictionary_.index, "q"), -1);
}

// Lowers the file size limit for one scope, so that writes past it fail.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The old limit and the old SIGXFSZ handler are saved first so the destructor can restore
    // both. Ignoring SIGXFSZ makes a write past the limit fail with "File too large" instead of
    // killing the process.
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved_;
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(TextDictionaryTest, FailedSavesSayWhyAndLeaveTheOldFile) {
  testing::WriteFile(folder_.File("plain"), "not a folder");
  const std::string old = "Token\t1\t1\r\nold\t2\t2\r\n";
  testing::WriteFile(folder_.File("dict.tab"), old);
  dictionary_.spamMessages = 3;
  // Fifty rows make the output larger than the 64-byte limit used in the last case.
  for (int i = 0; i < 50; ++i) AddRow(("token" + std::to_string(i)).c_str(), i, i, 1);

  struct FailCase {
    std::string path;
    std::string reason;
    rlim_t sizeLimit;  // 0: no limit
  };
  const FailCase cases[] = {
      {folder_.File("missing/dict.tab"), "No such file or directory", 0},
      {folder_.File("plain/dict.tab"), "Not a directory", 0},
      {folder_.File("dict.tab"), "File too large", 64},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.path);
    StoreDictionaryPath(dictionary_, c.path.c_str());
    ConsoleCapture capture;
    // The limit lives only inside this branch, so it is lifted before the file is read back for
    // the check.
    if (c.sizeLimit != 0) {
      FileSizeLimit limit(c.sizeLimit);
      SaveDictionary(dictionary_);
    } else {
      SaveDictionary(dictionary_);
    }
    EXPECT_EQ(capture.Take(), "Dictionary could not be saved to " + c.path + ": " + c.reason + "\n");
    EXPECT_EQ(testing::ReadFile(folder_.File("dict.tab")), old);
    // Only the old file and the plain file remain, so a failed save leaves no new file behind.
    EXPECT_EQ(testing::FolderNames(folder_.path()), (std::vector<std::string>{"dict.tab", "plain"}));
  }

  // Without the limit the same save replaces the file.
  SaveDictionary(dictionary_);
  // rfind with position 0 is a prefix test. The new file starts with spam total 3, ham total 0 and
  // the first added row, token0 with counts 0 and 0.
  EXPECT_EQ(testing::ReadFile(folder_.File("dict.tab")).rfind("Token\t3\t0\r\ntoken0\t0\t0\r\n", 0), 0u);
}

// Bytes of address space the process maps now.
rlim_t MappedBytes() {
  // The first field of /proc/self/statm is the total program size in pages. Multiplied by the page
  // size, it gives bytes.
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Memory running out in the middle of a save (the address space capped in a
// child process) is reported; the old file stays and no temporary is left.
TEST_F(TextDictionaryTest, ASaveThatRunsOutOfMemoryKeepsTheOldFile) {
  if (testing::kSanitizedBuild)
    GTEST_SKIP() << "sanitizer shadow memory does not fit under an address-space cap";
  const std::string path = folder_.File("dict.tab");
  const std::string old = "Token\t1\t1\r\nold\t2\t2\r\n";
  testing::WriteFile(path, old);
  for (int i = 0; i < 20000; ++i) AddRow(("token" + std::to_string(i)).c_str(), i, i, 1);
  StoreDictionaryPath(dictionary_, path.c_str());
  const std::string outPath = folder_.File("out");
  // Output pending before fork would otherwise be copied into the child and printed twice.
  ConsoleFlush();  // the console's own buffer exists before the cap

  // Only the child is capped and starved of memory, so the test process itself is not affected.
  pid_t child = ::fork();
  if (child == 0) {
    // The child's stdout goes to a file, so the parent can compare what the save printed.
    if (!std::freopen(outPath.c_str(), "w", stdout)) ::_exit(126);
    // The cap is the size mapped right now, so any new mapping fails.
    rlimit cap{MappedBytes(), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(125);
    // What the heap still has free goes too, so the save's first buffer
    // cannot be had, however small. The child exits without freeing it.
    // Each block is stored through a volatile pointer: an optimiser may
    // otherwise drop a malloc whose result is unused, and the heap stays.
    void* volatile kept = nullptr;
    // Chunk sizes halve from 1 MiB down to 64 bytes, and each size is taken until malloc refuses.
    // This uses up the free heap as well as new mappings.
    for (std::size_t chunk = 1 << 20; chunk >= 64; chunk /= 2) {
      for (void* block = std::malloc(chunk); block != nullptr; block = std::malloc(chunk)) kept = block;
    }
    // If not even one block was allocated, the setup did not do what it needs, and exit code 124
    // reports that.
    if (kept == nullptr) ::_exit(124);
    SaveDictionary(dictionary_);
    // _exit skips the stdio flush, so the report is flushed by hand first.
    ConsoleFlush();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Codes 124 to 126 mark failures of the child's setup, so only 0 means the save itself ran.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(testing::ReadFile(outPath),
            "Dictionary " + path + " left unchanged: out of memory while saving\n");
  EXPECT_EQ(testing::ReadFile(path), old);
  std::vector<std::string> names = testing::FolderNames(folder_.path());
  std::sort(names.begin(), names.end());
  // Sorted because the listing order is not fixed. The only extra name allowed is the child's
  // output file.
  EXPECT_EQ(names, (std::vector<std::string>{"dict.tab", "out"}));
}

// A read that breaks off is reported, and the save that follows (a merge's
// or prune's) leaves the file it came from as it was.
TEST_F(TextDictionaryTest, AReadThatFailsPartwayIsReportedAndNeverSavedOver) {
  const std::string path = folder_.File("dict.tab");
  const std::string old = "Token\t5\t6\r\nfirst\t1\t2\r\nsecond\t3\t4\r\nthird\t5\t6\r\n";
  struct Case {
    std::string served;  // before the failing read
    std::string printed;
    int32_t rows;
  };
  const Case cases[] = {
      {"", "\nLoading Dictionary Failed: read error after 0 tokens: Input/output error\n", 0},
      {"Token\t5\t6\r\nfirst\t1\t2\r\nsecond\t3\t4\r\n",
       "\nLoading Dictionary Failed: read error after 2 tokens: Input/output error\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    testing::WriteFile(path, old);
    StoreDictionaryPath(dictionary_, path.c_str());
    ResetDictionary(dictionary_);
    // FailingBytes serves these bytes and then fails with EIO. In the second case both "first" and
    // "second" arrive whole, so 2 rows load.
    testing::FailingBytes bytes(c.served, EIO);
    ConsoleCapture capture;
    EXPECT_EQ(ReadTextDictionaryBlocks(dictionary_, bytes), 0);
    EXPECT_EQ(capture.Take(), c.printed);
    EXPECT_EQ(dictionary_.rowsUsed, c.rows);
    // The read has marked the load as failed, so this save must leave the file as it was and leave
    // no temporary.
    SaveDictionary(dictionary_);
    EXPECT_EQ(capture.Take(), "Dictionary " + path + " left unchanged: it could not be read when loaded\n");
    EXPECT_EQ(testing::ReadFile(path), old);
    EXPECT_EQ(testing::FolderNames(folder_.path()), std::vector<std::string>{"dict.tab"});
  }
}

// Which failed opens forbid the next save: only a missing file may be made.
TEST_F(TextDictionaryTest, AFileThatIsThereButCannotBeOpenedIsNeverSavedOver) {
  // The path exists but is a folder with a file inside. Opening it as a dictionary fails, but it
  // must not be replaced.
  testing::MakeFolder(folder_.File("folder.tab"));
  testing::WriteFile(folder_.File("folder.tab/inside"), "kept");
  struct Case {
    std::string path;
    bool saved;
  };
  const Case cases[] = {
      {folder_.File("folder.tab"), false},
      {folder_.File("missing.tab"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    StoreDictionaryPath(dictionary_, c.path.c_str());
    ResetDictionary(dictionary_);
    ConsoleCapture capture;
    EXPECT_EQ(ReadTextDictionary(dictionary_), 0);
    EXPECT_EQ(capture.Take(), "\nLoading Dictionary Failed.\n");
    SaveDictionary(dictionary_);
    const std::string printed = capture.Take();
    // Only the missing path is created, as the header of an empty dictionary.
    if (c.saved) {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(testing::ReadFile(c.path), "Token\t0\t0\r\n");
    } else {
      EXPECT_EQ(printed, "Dictionary " + c.path + " left unchanged: it could not be read when loaded\n");
      EXPECT_EQ(testing::ReadFile(c.path + "/inside"), "kept");
    }
  }
}

}  // namespace
}  // namespace rurizuvod
