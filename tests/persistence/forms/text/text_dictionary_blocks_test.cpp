// The block reader of the text dictionary against the line-by-line reader:
// the same rows, totals, printed lines and flags for awkward and random files,
// and the same report when a read fails part-way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dictionary/token_index.h"
#include "persistence/dictionary_store.h"
#include "persistence/forms/text/text_dictionary.h"
#include "platform/output/console.h"
#include "support/test_support.h"
#include "support/text_dictionary_reference.h"

namespace rurizuvod {
namespace {

using namespace std::string_literals;

// Everything a read leaves behind that anyone can see.
struct ReadResult {
  int32_t returned = 0;
  std::string printed;
  int32_t spamMessages = 0;
  int32_t hamMessages = 0;
  bool loadFailed = false;
  std::vector<std::string> rows;  // "token/spam/ham/state" in table order
  bool operator==(const ReadResult&) const = default;
};

void PrintTo(const ReadResult& r, std::ostream* out) {
  *out << "returned " << r.returned << ", totals " << r.spamMessages << "/" << r.hamMessages << ", failed "
       << r.loadFailed << ", " << r.rows.size() << " rows, printed " << ::testing::PrintToString(r.printed);
}

class TextDictionaryBlocksTest : public ::testing::Test {
 protected:
  using Reader = int32_t (*)(TokenDictionary&);

  ReadResult Read(Reader reader) {
    StoreDictionaryPath(dictionary_, path_.c_str());
    ResetDictionary(dictionary_);
    dictionary_.loadFailed = false;
    ConsoleCapture capture;
    ReadResult result;
    result.returned = reader(dictionary_);
    result.printed = testing::MaskTimes(capture.Take());
    result.spamMessages = dictionary_.spamMessages;
    result.hamMessages = dictionary_.hamMessages;
    result.loadFailed = dictionary_.loadFailed;
    for (int32_t i = 0; i < dictionary_.rowsUsed; ++i) {
      const TokenEntry& entry = dictionary_.entries[i];
      result.rows.push_back(std::string(entry.token) + "/" + std::to_string(entry.spamCount) + "/" +
                            std::to_string(entry.hamCount) + "/" + std::to_string(entry.state));
      EXPECT_EQ(FindTokenRow(dictionary_.index, entry.token), i);
    }
    return result;
  }

  // Reads the bytes both ways and checks that nothing differs.
  void ExpectSameReads(const std::string& bytes) {
    testing::WriteFile(path_, bytes);
    ReadResult lines = Read(testing::ReadTextDictionaryLineByLine);
    ReadResult blocks = Read(ReadTextDictionary);
    EXPECT_EQ(blocks, lines);
  }

  testing::TempDir folder_;
  std::string path_ = folder_.File("dict.tab");
  TokenDictionary& dictionary_ = Dictionary();
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

TEST_F(TextDictionaryBlocksTest, AwkwardFilesReadAsTheLineReaderReadsThem) {
  const std::string cases[] = {
      "",
      "Token\t3\t4",
      "Token\t3\t4\r\n",
      "\r\n\r\n",
      "\n",
      "\r",
      "Token\t3\t4\rone\t1\t2\r",
      "Token\t3\t4\r\r\none\t1\t2\n\rtwo\t3\t4\r\r\r\n",
      "Token\t3\r\nonly\t7\r\nnotab\r\n\t5\t6\r\n\t\t\r\nx\t\t9\r\ny\t1\t2\t3\t4\r\n",
      "Token 3 4\r\na\t 12x\t-3\r\nb\t+0x10\t99999999999\r\nc\t\v\f 8\t\r9\r\n",
      "Token\t1\t2\r\nnu\0l\t1\t2\r\n\0\t3\t4\r\nz\t5\0\t6\r\nw\t7\t8\0\r\n"s,
      "Token\t1\t1\r\ndup\t1\t1\r\ndup\t2\t2\r\nDUP\t3\t3\r\n",
      "Token\t1\t1\r\n" + Repeat('a', 63) + "\t1\t2\r\n" + Repeat('b', 64) + "\t3\t4\r\n",
      // Lines at and around the 1,023-byte cut, with LF, CR LF and a lone CR there.
      "Token\t1\t1\n" + Repeat('c', 1022) + "\n" + Repeat('d', 1023) + "\n" + Repeat('e', 1024) + "\n",
      "Token\t1\t1\n" + Repeat('f', 1022) + "\r\n" + Repeat('g', 1023) + "\r\nh\t1\t1\r\n",
      "Token\t1\t1\n" + Repeat('i', 1021) + "\r\n" + Repeat('j', 1023) + "\rk\t2\t2\r\n",
      "Token\t1\t1\n" + Repeat('l', 2046) + "tok\t5\t6\r\n" + Repeat('m', 1020) + "n\t1\t1\r\n",
      Repeat('T', 1500) + "\t9\t9\r\nafter\t1\t1\r\n",
      "Token\t1\t2\r\nlast\t3\t4\r",
      "Token\t1\t2\r\nlast\t3\t4",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes.substr(0, 80)));
    ExpectSameReads(bytes);
  }
}

// Random files from a small alphabet heavy in tabs, CR, LF and NUL, some with
// lines long enough to cross the reader's buffers.
TEST_F(TextDictionaryBlocksTest, RandomFilesReadAsTheLineReaderReadsThem) {
  std::mt19937 random(20261217);
  const char alphabet[] = {'a', 'b', 'Z', '1', '7', '-', ' ', '\t', '\t', '\r', '\n', '\n', '\0'};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = round % 3 == 0 ? "" : "Token\t12\t34\r\n";
    const std::size_t size = round % 10 == 9 ? 300000 : random() % 6000;
    while (bytes.size() < size) {
      switch (random() % 8) {
        case 0:  // a long run without a line end
          bytes += Repeat(static_cast<char>('a' + random() % 3), random() % 3000);
          break;
        case 1:
        case 2:  // an ordinary row
          bytes += "w" + std::to_string(random() % 500) + "\t" + std::to_string(random() % 50) + "\t" +
                   std::to_string(random() % 50) + (random() % 2 ? "\r\n" : "\n");
          break;
        default:
          bytes += alphabet[random() % sizeof alphabet];
      }
    }
    ExpectSameReads(bytes);
  }
}

TEST_F(TextDictionaryBlocksTest, AFullTableStopsBothReadersAlike) {
  std::string bytes = "Token\t1\t1\r\n";
  for (uint32_t i = 0; i + 1 < kDictionaryRows; ++i) {
    bytes += "t" + std::to_string(i * 2654435761u) + "\t1\t2\r\n";
  }
  // The last row fills the line buffer, so its line feed arrives as one more
  // (empty) line, which finds the table full.
  const std::string last = "last\t1\t" + Repeat('0', 1015) + "2";
  ASSERT_EQ(last.size(), 1023u);
  ExpectSameReads(bytes + last + "\n");
  ExpectSameReads(bytes + "last\t1\t2\r\nmore\t1\t1\r\nand more\t1\t1\r\n");

  // Repeated tokens just short of a full table add no rows, so the table
  // fills only at the new tokens after them; one line more must still find
  // it full, however many lines came between.
  std::string nearlyFull = "Token\t1\t1\r\n";
  for (uint32_t i = 0; i + 20 < kDictionaryRows; ++i) nearlyFull += "n" + std::to_string(i) + "\t1\t2\n";
  for (int i = 0; i < 40; ++i) nearlyFull += "n" + std::to_string(i % 7) + "\t5\t5\n";
  for (int i = 0; i < 20; ++i) nearlyFull += "fresh" + std::to_string(i) + "\t3\t3\n";
  ExpectSameReads(nearlyFull + "after\t1\t1\n");
  ExpectSameReads(nearlyFull + "n3\t1\t1\nafter\t1\t1\n");
}

// The bytes read before the failure are used, an unfinished last line
// included, and the failure is reported and marks the load.
TEST_F(TextDictionaryBlocksTest, AReadThatFailsPartwayKeepsWhatWasRead) {
  struct Case {
    std::string served;
    std::string printed;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"", "\nLoading Dictionary Failed: read error after 0 tokens: Input/output error\n", {}},
      {"Token\t5\t6\r\nfirst\t1\t2\r\nsec",
       "\nLoading Dictionary Failed: read error after 2 tokens: Input/output error\n",
       {"first", "sec"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.served);
    ResetDictionary(dictionary_);
    dictionary_.loadFailed = false;
    testing::FailingBytes bytes(c.served, EIO);
    ConsoleCapture capture;
    EXPECT_EQ(ReadTextDictionaryBlocks(dictionary_, bytes), 0);
    EXPECT_EQ(capture.Take(), c.printed);
    EXPECT_TRUE(dictionary_.loadFailed);
    ASSERT_EQ(dictionary_.rowsUsed, static_cast<int32_t>(c.tokens.size()));
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
      EXPECT_STREQ(dictionary_.entries[i].token, c.tokens[i].c_str());
    }
  }
}

}  // namespace
}  // namespace rurizuvod
