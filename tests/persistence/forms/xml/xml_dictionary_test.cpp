// The XML dictionary file: writing, reading, the edge cases of both, and
// loading through the dictionary's load and save from a file or an address.
#include "persistence/forms/xml/xml_dictionary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dictionary/loaded_token.h"
#include "dictionary/token_index.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// One dictionary row as the tests build and compare it. state defaults to 1; rows given state 0,
// such as "tuesday" and "gone", are the ones the writer leaves out of the file.
struct Row {
  std::string token;
  int32_t hamCount;
  int32_t spamCount;
  int32_t state = 1;
};

// A reset dictionary on the heap (the table is too large for the stack).
std::unique_ptr<TokenDictionary> NewDictionary(const std::string& path) {
  auto dictionary = std::make_unique<TokenDictionary>();
  ResetDictionary(*dictionary);
  CopyBounded(dictionary->path, sizeof dictionary->path, path);
  return dictionary;
}

// Sets the message totals and appends each row through AddLoadedToken, as a load does. The entry's
// state is patched afterwards, on the assumption that the new token lands in the last used row,
// rowsUsed - 1.
void Fill(TokenDictionary& dictionary, int32_t hamMessages, int32_t spamMessages,
          const std::vector<Row>& rows) {
  dictionary.hamMessages = hamMessages;
  dictionary.spamMessages = spamMessages;
  for (const Row& row : rows) {
    LoadedToken token;
    CopyBounded(token.text, sizeof token.text, row.token);
    // length counts the bytes of the single-byte text, so a token with high bytes such as
    // "caf\xE9" has length 4.
    token.length = static_cast<int32_t>(row.token.size());
    token.hamCount = row.hamCount;
    token.spamCount = row.spamCount;
    AddLoadedToken(dictionary, token);
    // Done after AddLoadedToken so the chosen state replaces whatever state the add gave the
    // entry.
    dictionary.entries[dictionary.rowsUsed - 1].state = row.state;
  }
}

// Copies the used rows in table order, so a comparison checks both what was loaded and the order
// it was added in.
std::vector<Row> RowsOf(const TokenDictionary& dictionary) {
  std::vector<Row> rows;
  for (int32_t i = 0; i < dictionary.rowsUsed; ++i) {
    const TokenEntry& entry = dictionary.entries[i];
    rows.push_back({entry.token, entry.hamCount, entry.spamCount, entry.state});
  }
  return rows;
}

// Compares all four fields; EXPECT_EQ on vectors of Row needs this.
bool operator==(const Row& a, const Row& b) {
  return a.token == b.token && a.hamCount == b.hamCount && a.spamCount == b.spamCount && a.state == b.state;
}

// gtest calls this to print a Row when a comparison fails; PrintToString quotes the token so
// control and high bytes stay readable.
void PrintTo(const Row& row, std::ostream* out) {
  *out << "{" << ::testing::PrintToString(row.token) << " ham " << row.hamCount << " spam " << row.spamCount
       << " state " << row.state << "}";
}

// Reads the file into a new dictionary; gives the dictionary, the result and
// the printed lines.
struct ReadBack {
  std::unique_ptr<TokenDictionary> dictionary;
  int32_t result;
  std::string output;
  // Holds the parsed document and entry list the reader used, so tests can check whether they were
  // released (null after a completed load) or kept (after a failed one).
  XmlReadState state;
};

// The capture starts before ReadXmlDictionary so its progress and error lines land in output. The
// reader opens the path NewDictionary copied into the dictionary.
ReadBack Read(const std::string& path) {
  ReadBack back{NewDictionary(path), 0, "", {}};
  ConsoleCapture capture;
  back.result = ReadXmlDictionary(*back.dictionary, back.state);
  back.output = capture.Take();
  return back;
}

TEST(XmlDictionary, WorkedExampleRoundTripsThroughAFile) {
  TempDir dir;
  const std::string path = dir.File("dict.xml");
  auto dictionary = NewDictionary(path);
  // "tuesday" has state 0, so the expected file below holds only winner and agenda, with W as ham
  // and B as spam counts.
  Fill(*dictionary, 30, 12, {{"winner", 0, 7}, {"agenda", 9, 1}, {"tuesday", 2, 2, 0}});

  ConsoleCapture capture;
  // 1 means written, and a successful write prints nothing.
  EXPECT_EQ(WriteXmlDictionary(*dictionary), 1);
  EXPECT_EQ(capture.Take(), "");
  EXPECT_EQ(ReadFile(path),
            "<?xml version=\"1.0\"?><ELEMENTS><ENTRIES W=\"30\" B=\"12\">"
            "<E W=\"0\" B=\"7\">winner</E><E W=\"9\" B=\"1\">agenda</E></ENTRIES></ELEMENTS>\n");

  ReadBack back = Read(path);
  EXPECT_EQ(back.result, 1);
  // One dot is printed per entry that passes the reader's checks; "(2)" is the number of rows
  // added.
  EXPECT_EQ(back.output, "Loading Dictionary..\n..\nLoading Dictionary Completed. (2)\n");
  EXPECT_EQ(RowsOf(*back.dictionary), (std::vector<Row>{{"winner", 0, 7}, {"agenda", 9, 1}}));
  EXPECT_EQ(back.dictionary->hamMessages, 30);
  EXPECT_EQ(back.dictionary->spamMessages, 12);
  EXPECT_EQ(back.dictionary->wordGroupSize, 1);
  EXPECT_EQ(back.dictionary->wordGroupCount, 0);
  EXPECT_EQ(back.state.document, nullptr);  // released once the load completed
  EXPECT_EQ(back.state.entries, nullptr);
}

// The writer drops tokens shorter than three bytes and rows with state 0. The reader also drops
// rows whose ham plus spam count is below 3 and texts too long for the token field.
TEST(XmlDictionary, WhatTheWriterLeavesOutAndTheReaderDrops) {
  TempDir dir;
  const std::string path = dir.File("dict.xml");
  auto dictionary = NewDictionary(path);
  const std::string longToken(40, 'x');  // written, but too long to come back
  Fill(*dictionary, 7, 5,
       {{"a", 5, 5},
        {"ab", 5, 5},
        {"abc", 5, 5},
        {"rare", 1, 1},
        {"spammy", 0, 3},
        {"gone", 9, 9, 0},
        {longToken, 4, 4},
        {"negative", -2, 9}});
  ConsoleCapture capture;
  ASSERT_EQ(WriteXmlDictionary(*dictionary), 1);
  const std::string file = ReadFile(path);
  // The angle brackets keep "a" inside other tokens from matching; only a token written alone
  // between tags would match.
  EXPECT_EQ(file.find(">a<"), std::string::npos);
  EXPECT_EQ(file.find(">ab<"), std::string::npos);
  EXPECT_EQ(file.find("gone"), std::string::npos);
  // The writer keeps "rare" despite its total of 2; only the reader drops it.
  EXPECT_NE(file.find("<E W=\"1\" B=\"1\">rare</E>"), std::string::npos);
  // Forty bytes are written in full, and the reader later refuses them because only up to 30 bytes
  // fit (see the shape test).
  EXPECT_NE(file.find(longToken), std::string::npos);

  ReadBack back = Read(path);
  // Three dots for abc, spammy and negative. "negative" passes because the check is on the sum: -2
  // + 9 = 7, which is at least 3.
  EXPECT_EQ(back.output, "Loading Dictionary..\n...\nLoading Dictionary Completed. (3)\n");
  // The totals stay as they were, though entries were dropped.
  EXPECT_EQ(back.dictionary->hamMessages, 7);
  EXPECT_EQ(back.dictionary->spamMessages, 5);
  EXPECT_EQ(RowsOf(*back.dictionary),
            (std::vector<Row>{{"abc", 5, 5}, {"spammy", 0, 3}, {"negative", -2, 9}}));
}

TEST(XmlDictionary, AnEmptyDictionaryRoundTrips) {
  TempDir dir;
  const std::string path = dir.File("empty.xml");
  auto dictionary = NewDictionary(path);
  ConsoleCapture capture;
  ASSERT_EQ(WriteXmlDictionary(*dictionary), 1);
  // With no entries, ENTRIES is written as an empty element that still carries both totals.
  EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\"?><ELEMENTS><ENTRIES W=\"0\" B=\"0\"/></ELEMENTS>\n");
  ReadBack back = Read(path);
  EXPECT_EQ(back.result, 1);
  // The middle line is empty because no entry printed a dot.
  EXPECT_EQ(back.output, "Loading Dictionary..\n\nLoading Dictionary Completed. (0)\n");
  EXPECT_EQ(back.dictionary->rowsUsed, 0);
}

TEST(XmlDictionary, ReadsAnyDocumentOfTheRightShape) {
  TempDir dir;
  const std::string path = dir.File("shape.xml");
  // The limit applies after conversion: 30 characters of two UTF-8 bytes each become 30 single
  // bytes and fit, and one more character gives 31 and is skipped.
  const std::string thirty(30, '\xE9');
  std::string thirtyUtf8;
  for (int i = 0; i < 30; ++i) thirtyUtf8 += "\xC3\xA9";
  WriteFile(path,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<outer>\n"
            " <ELEMENTS>\n"
            "  <ENTRIES W=\"40\" B=\"20\">\n"
            "   <E W=\"1\" B=\"1\">rare</E>\n"                 // counts below 3: skipped
            "   <E W=\"0\" B=\"3\">three</E>\n"                // added
            "   <E W=\"5\" B=\"5\">ab</E>\n"                   // too short: no dot
            "   <E W=\"5\" B=\"5\"></E>\n"                     // empty: no dot
            "   <E W=\"4\" B=\"0\">three</E>\n"                // repeated: first counts stay, dot printed
            "   <group><E W=\"2\" B=\"2\">deep</E></group>\n"  // nested deeper: read
            "   <E B=\"7\">nowin</E>\n"                        // missing W reads as 0
            "   <E W=\"3\" B=\"x7\">ham</E>\n"                 // B without digits reads as 0
            "   <E W=\"9\" B=\"9\">" +
                thirtyUtf8 +
                "</E>\n"  // 30 bytes: fits
                "   <E W=\"9\" B=\"9\">" +
                thirtyUtf8 +
                "x</E>\n"                                             // 31 bytes: skipped
                "   <E W=\"2147483647\" B=\"2147483647\">huge</E>\n"  // no overflow in the sum
                "  </ENTRIES>\n"
                "  <ENTRIES W=\"99\" B=\"99\"><E W=\"3\" B=\"0\">second</E></ENTRIES>\n"
                " </ELEMENTS>\n"
                " <E W=\"9\" B=\"9\">outside</E>\n"
                "</outer>\n");
  // Entries come from every E at any depth below an ENTRIES child of ELEMENTS. Totals come only
  // from the first ENTRIES, and the E outside ELEMENTS is never read.
  ReadBack back = Read(path);
  EXPECT_EQ(back.result, 1);
  // Eight dots but seven rows, because the repeated "three" prints a dot yet adds no row; "rare",
  // the too-short, empty and 31-byte entries print none.
  EXPECT_EQ(back.output, "Loading Dictionary..\n........\nLoading Dictionary Completed. (7)\n");
  EXPECT_EQ(back.dictionary->hamMessages, 40);  // totals from the first ENTRIES
  EXPECT_EQ(back.dictionary->spamMessages, 20);
  // Rows keep document order, and the second ENTRIES contributes its E although its W and B are
  // ignored.
  EXPECT_EQ(RowsOf(*back.dictionary), (std::vector<Row>{{"three", 0, 3},
                                                        {"deep", 2, 2},
                                                        {"nowin", 0, 7},
                                                        {"ham", 3, 0},
                                                        {thirty, 9, 9},
                                                        {"huge", 2147483647, 2147483647},
                                                        {"second", 3, 0}}));
}

TEST(XmlDictionary, TokensWithHighBytesComeBackByteForByte) {
  TempDir dir;
  const std::string path = dir.File("bytes.xml");
  auto dictionary = NewDictionary(path);
  // The five bytes with no character in the code page pass through as U+0081-style characters,
  // markup characters are escaped by the writer, and tab is allowed in XML.
  const std::vector<Row> rows = {{"caf\xE9", 3, 3},
                                 {"\x80\x81\x8D\x8F\x90\x9D\x9F", 3, 3},
                                 {"\xA0\xFF\xFEz", 3, 3},
                                 {"a<b>&c\"d'", 3, 3},
                                 {"tab\there", 3, 3}};
  Fill(*dictionary, 1, 1, rows);
  ConsoleCapture capture;
  ASSERT_EQ(WriteXmlDictionary(*dictionary), 1);
  // The file holds the UTF-8 form of the byte 0xE9, not the raw byte.
  EXPECT_NE(ReadFile(path).find("caf\xC3\xA9"), std::string::npos);  // stored as UTF-8
  ReadBack back = Read(path);
  // Equality with the input rows shows the conversion and escaping are undone exactly on reading.
  EXPECT_EQ(RowsOf(*back.dictionary), rows);
}

// Tokens with controls XML 1.0 forbids are left out of the file, which an
// independent checker then accepts; every character XML allows stays.
TEST(XmlDictionary, TokensXmlCannotHoldAreLeftOutAndTheFileIsWellFormed) {
  TempDir dir;
  const std::string path = dir.File("controls.xml");
  struct Case {
    std::string token;
    bool written;
  };
  // Each case marked false holds a control below 0x20 other than tab, which XML 1.0 forbids. The
  // allowed 0x7F and C1 characters stay.
  const Case cases[] = {
      {"\x1B$B0lK\x1B(B", false},  // ISO-2022-JP escapes
      {"ab\x12"
       "cd",
       false},
      {"\x01"
       "abc",
       false},
      {"abc\x1F", false},
      {"ab\x0B\x0C"
       "cd",
       false},
      {"tab\there", true},
      {"del\x7Fhere", true},              // U+007F
      {"c1\x81\x8D\x8F\x90\x9Dz", true},  // U+0081 and friends
      {"plain", true},
  };
  auto dictionary = NewDictionary(path);
  std::vector<Row> rows;
  for (const Case& c : cases) rows.push_back({c.token, 3, 3});
  Fill(*dictionary, 4, 5, rows);

  ConsoleCapture capture;
  int32_t leftOut = -1;
  ASSERT_EQ(WriteXmlDictionary(*dictionary, &leftOut), 1);
  EXPECT_EQ(capture.Take(), "");
  // leftOut reports how many rows were dropped for their characters: the five cases marked false.
  EXPECT_EQ(leftOut, 5);
  const std::string file = ReadFile(path);
  // Forbidden characters are dropped with their token rather than written as character references.
  EXPECT_EQ(file.find("&#"), std::string::npos) << file;
  // xmllint must be on the PATH. Exit status 0 means it found the file well-formed, and its
  // messages are kept in a file shown on failure.
  const std::string check = "xmllint --noout '" + path + "' > '" + dir.File("lint") + "' 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << ReadFile(dir.File("lint"));

  ReadBack back = Read(path);
  std::vector<std::string> tokens;
  for (const Row& row : RowsOf(*back.dictionary)) tokens.push_back(row.token);
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.written) expected.push_back(c.token);
  }
  // Only written tokens return, in their original order.
  EXPECT_EQ(tokens, expected);
  // Dropping tokens leaves the message totals as set.
  EXPECT_EQ(back.dictionary->hamMessages, 4);
  EXPECT_EQ(back.dictionary->spamMessages, 5);
}

// Mail in ISO-2022-JP trains tokens holding ESC; the XML dictionary a merge
// saves from it is still well-formed.
TEST(XmlDictionary, TrainingOnEscapeSequencesSavesWellFormedXml) {
  testing::ScopedRegistry registry;
  TempDir dir;
  testing::MakeFolder(dir.File("spam"));
  testing::MakeFolder(dir.File("ham"));
  const std::string message =
      "Subject: test\nContent-Type: text/plain; charset=iso-2022-jp\n\n"
      "prize \x1B$B0lK\\\x1B(B prize \x1B$B0lK\\\x1B(B prize\n";
  WriteFile(dir.File("spam/a.eml"), message);
  WriteFile(dir.File("ham/b.eml"), message);
  const std::string xml = dir.File("dict.xml");
  // Spam and ham hold the same message, so "prize" gets both counts and a row, while the
  // escape-holding tokens must not break the saved file.
  testing::RunRurizuvod({"-m", xml, dir.File("spam"), dir.File("ham")});
  const std::string file = ReadFile(xml);
  EXPECT_NE(file.find(">prize</E>"), std::string::npos) << file;
  const std::string check = "xmllint --noout '" + xml + "' > '" + dir.File("lint") + "' 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << ReadFile(dir.File("lint"));
}

// Files saved before controls were left out hold them as references; they
// still load, byte for byte.
TEST(XmlDictionary, ControlReferencesInOlderFilesStillLoad) {
  TempDir dir;
  const std::string path = dir.File("old.xml");
  WriteFile(path,
            "<?xml version=\"1.0\"?><ELEMENTS><ENTRIES W=\"2\" B=\"3\">"
            "<E W=\"0\" B=\"4\">&#27;$B0l&#27;(B</E><E W=\"3\" B=\"0\">ab&#18;cd</E></ENTRIES></ELEMENTS>\n");
  ReadBack back = Read(path);
  EXPECT_EQ(back.result, 1);
  EXPECT_EQ(back.output, "Loading Dictionary..\n..\nLoading Dictionary Completed. (2)\n");
  EXPECT_EQ(RowsOf(*back.dictionary), (std::vector<Row>{{"\x1B$B0l\x1B(B", 0, 4},
                                                        {"ab\x12"
                                                         "cd",
                                                         3, 0}}));
}

TEST(XmlDictionary, FailedLoadsPrintWhyAndLeaveTheDictionaryEmpty) {
  TempDir dir;
  // Opening tags with no closing ones, so parsing fails at the end of input.
  WriteFile(dir.File("cut.xml"), "<ELEMENTS><ENTRIES W=\"1\" B=\"2\">");
  // Well-formed, but it holds no ENTRIES under ELEMENTS, so the failure comes after parsing.
  WriteFile(dir.File("other.xml"), "<ELEMENTS><E W=\"5\" B=\"5\">orphan</E></ELEMENTS>");
  // The declaration points at port 1, so a test that fetched the DTD would not get a quick
  // refusal; the parser refuses any DOCTYPE first.
  WriteFile(dir.File("dtd.xml"), "<!DOCTYPE ELEMENTS SYSTEM \"http://127.0.0.1:1/x.dtd\"><ELEMENTS/>");
  struct Case {
    const char* name;
    const char* output;
  };
  // Parse and file failures print a 0x-prefixed code with a line and column. The missing-ENTRIES
  // failure uses the other report shape, with a code meaning and an empty source.
  const Case cases[] = {
      {"missing.xml",
       "Loading Dictionary..\nError:\nCode = 0x80070002\nSource = Line : 0; Char : 0\n"
       "Error Description = No such file or directory\n"},
      {"cut.xml",
       "Loading Dictionary..\nError:\nCode = 0x80004005\nSource = Line : 1; Char : 31\n"
       "Error Description = Start-end tags mismatch\n"},
      {"dtd.xml",
       "Loading Dictionary..\nError:\nCode = 0x80004005\nSource = Line : 1; Char : 1\n"
       "Error Description = A document type declaration is not accepted.\n"},
      {"other.xml",
       "Loading Dictionary..\nError:\nCode = 80004003\nCode meaning = Invalid pointer\nSource = \n"
       "Error Description = The document holds no ELEMENTS/ENTRIES element.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadBack back = Read(dir.File(c.name));
    EXPECT_EQ(back.result, 0);
    EXPECT_EQ(back.output, c.output);
    // Every failure leaves the dictionary as reset: no rows, zero totals, group size 1.
    EXPECT_EQ(back.dictionary->rowsUsed, 0);
    EXPECT_EQ(back.dictionary->hamMessages, 0);
    EXPECT_EQ(back.dictionary->spamMessages, 0);
    EXPECT_EQ(back.dictionary->wordGroupSize, 1);
    EXPECT_NE(back.state.document, nullptr);  // held until the form's next read
  }
}

TEST(XmlDictionary, ARefusedSavePrintsTheReportAndKeepsTheOldFile) {
  TempDir dir;
  // The folder does not exist, so the save fails with the no-such-file code.
  auto dictionary = NewDictionary(dir.File("no-folder/dict.xml"));
  Fill(*dictionary, 1, 1, {{"winner", 0, 7}});
  ConsoleCapture capture;
  EXPECT_EQ(WriteXmlDictionary(*dictionary), 0);
  EXPECT_EQ(capture.Take(),
            "Error:\nCode = 80070002\nCode meaning = No such file or directory\n"
            "Source = XML document service\nError Description = The document could not be saved.\n");

  // Saving to an address is refused whatever the server would do, with the not-implemented code.
  CopyBounded(dictionary->path, sizeof dictionary->path, "http://127.0.0.1:1/dict.xml");
  EXPECT_EQ(WriteXmlDictionary(*dictionary), 0);
  EXPECT_EQ(capture.Take(),
            "Error:\nCode = 80004001\nCode meaning = Not implemented\n"
            "Source = XML document service\nError Description = A document cannot be saved to an address.\n");
}

TEST(XmlDictionary, ElementBuildingReportsServiceErrors) {
  XmlDocument document;
  XmlNode root = CreateXmlRoot(&document);
  ASSERT_TRUE(root);
  EXPECT_FALSE(CreateXmlRoot(&document));  // a second root is refused, silently
  EXPECT_FALSE(CreateXmlRoot(nullptr));

  ConsoleCapture capture;
  // Arguments are two attribute name and value pairs, then text. A null name skips its pair, and a
  // null text adds none.
  XmlNode entries = AppendXmlElement(&document, root, "ENTRIES", "W", "1", "B", "2", nullptr);
  ASSERT_TRUE(entries);
  XmlNode bare = AppendXmlElement(&document, entries, "E", nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(bare);
  EXPECT_EQ(capture.Take(), "");

  struct Case {
    XmlDocument* document;
    XmlNode parent;
    const char* name;
    const char* output;
  };
  // A null document reports with an empty source. A null parent and a bad name report with the
  // service as source; only the bad name has a description.
  const Case cases[] = {
      {nullptr, root, "E",
       "Error:\nCode = 80004003\nCode meaning = Invalid pointer\nSource = \nError Description = \n"},
      {&document, XmlNode(), "E",
       "Error:\nCode = 80004003\nCode meaning = Invalid pointer\nSource = XML document service\n"
       "Error Description = \n"},
      {&document, root, "bad name",
       "Error:\nCode = 80004005\nCode meaning = Unspecified error\nSource = XML document service\n"
       "Error Description = A node name is empty or holds a character names may not hold.\n"},
  };
  for (const Case& c : cases) {
    // Failures print a report and return a false node instead of throwing.
    EXPECT_FALSE(AppendXmlElement(c.document, c.parent, c.name, "W", "1", nullptr, nullptr, "text"));
    EXPECT_EQ(capture.Take(), c.output);
  }
}

TEST(XmlDictionary, LoadAndSaveChooseTheXmlFormByPath) {
  TempDir dir;
  // ".XML" here is upper case and not at the end of the path, yet SaveDictionary still writes the
  // XML form.
  const std::string path = dir.File("Spam.XML.bak");
  StoreDictionaryPath(Dictionary(), path.c_str());
  ResetDictionary(Dictionary());
  Fill(Dictionary(), 30, 12, {{"winner", 0, 7}, {"agenda", 9, 1}});
  ConsoleCapture capture;
  SaveDictionary(Dictionary());
  EXPECT_NE(ReadFile(path).find("<ELEMENTS>"), std::string::npos);
  // The capture is emptied after unloading so only the load's lines are checked next.
  UnloadDictionary(Dictionary());
  capture.Take();

  LoadDictionary(Dictionary(), path.c_str());
  // LoadDictionary's own lines wrap the three lines printed by the XML reader.
  EXPECT_EQ(capture.Take(),
            "Loading Dictionary...\nLoading Dictionary..\n..\nLoading Dictionary Completed. (2)\n"
            "Dictionary Loaded.\n");
  EXPECT_EQ(RowsOf(Dictionary()), (std::vector<Row>{{"winner", 0, 7}, {"agenda", 9, 1}}));
}

TEST(XmlDictionary, LoadsFromAnAddressEndingInXml) {
  TempDir dir;
  const std::string path = dir.File("dict.xml");
  auto dictionary = NewDictionary(path);
  Fill(*dictionary, 30, 12, {{"winner", 0, 7}, {"agenda", 9, 1}});
  {
    ConsoleCapture quiet;
    ASSERT_EQ(WriteXmlDictionary(*dictionary), 1);
  }
  // The server returns the file just written, so the address load must read back the same two
  // rows.
  testing::HttpTestServer server({{"/dict.xml", {200, ReadFile(path), ""}}});

  ConsoleCapture capture;
  LoadDictionary(Dictionary(), server.Url("/dict.xml").c_str());
  EXPECT_EQ(capture.Take(),
            "Loading Dictionary...\nLoading Dictionary..\n..\nLoading Dictionary Completed. (2)\n"
            "Dictionary Loaded.\n");
  EXPECT_EQ(Dictionary().hamMessages, 30);
  EXPECT_EQ(RowsOf(Dictionary()), (std::vector<Row>{{"winner", 0, 7}, {"agenda", 9, 1}}));

  // A 404 prints the fetch report, then "Dictionary Loaded." still follows, and the dictionary is
  // left empty.
  LoadDictionary(Dictionary(), server.Url("/gone.xml").c_str());
  EXPECT_EQ(capture.Take(),
            "Loading Dictionary...\nLoading Dictionary..\nError:\nCode = 0x800c0006\n"
            "Source = Line : 0; Char : 0\nError Description = HTTP status 404\nDictionary Loaded.\n");
  EXPECT_EQ(Dictionary().rowsUsed, 0);
}

TEST(XmlDictionary, ThePruneCommandReadsAndRewritesTheXmlForm) {
  TempDir dir;
  testing::ScopedRegistry registry;
  const std::string path = dir.File("dict.xml");
  // "rare" totals 2, so the load drops it and the rewrite leaves it out, along with the original
  // indentation.
  const std::string original =
      "<ELEMENTS>\n <ENTRIES W=\"30\" B=\"12\">\n  <E W=\"0\" B=\"7\">winner</E>\n"
      "  <E W=\"9\" B=\"1\">agenda</E>\n  <E W=\"1\" B=\"1\">rare</E>\n </ENTRIES>\n</ELEMENTS>\n";
  WriteFile(path, original);
  testing::ProgramRun run = testing::RunRurizuvod({"-p", path});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "");
  const std::string load =
      "Loading Dictionary...\nLoading Dictionary..\n..\nLoading Dictionary Completed. (2)\n"
      "Dictionary Loaded.\n";
  // The load lines must follow the "Prune" line for this path directly.
  EXPECT_NE(run.out.find("Prune " + path + " \n" + load), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(path),
            "<?xml version=\"1.0\"?><ELEMENTS><ENTRIES W=\"30\" B=\"12\">"
            "<E W=\"0\" B=\"7\">winner</E><E W=\"9\" B=\"1\">agenda</E></ENTRIES></ELEMENTS>\n");
}

// The scores of every file, from the first file line up to "Results".
std::string ScoreLines(const std::string& out) {
  std::size_t from = out.find("Dictionary Loaded.\n");
  std::size_t to = out.find("Results:");
  if (from == std::string::npos || to == std::string::npos) return "";
  // Skips the marker itself so the result starts at the first score line.
  from += std::strlen("Dictionary Loaded.\n");
  return out.substr(from, to - from);
}

TEST(XmlDictionary, CreateThenVerifyWithTheXmlForm) {
  TempDir dir;
  testing::ScopedRegistry registry;
  testing::MakeFolder(dir.File("spam"));
  testing::MakeFolder(dir.File("ham"));
  testing::MakeFolder(dir.File("check"));
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    WriteFile(dir.File("spam/s" + n + ".eml"),
              "From: a@b.c\nSubject: winner prize\n\nwinner prize money cheap pills now " + n + "\n");
    WriteFile(dir.File("ham/h" + n + ".eml"),
              "From: a@b.c\nSubject: meeting agenda\n\nmeeting agenda notes tuesday project " + n + "\n");
  }
  WriteFile(dir.File("check/ham.eml"), "Subject: agenda\n\nmeeting notes project\n");
  WriteFile(dir.File("check/spam.eml"), "Subject: prize\n\nwinner money pills\n");

  const std::string xml = dir.File("dict.xml");
  testing::RunRurizuvod({"-c", xml, dir.File("spam"), dir.File("ham")});
  // W counts ham and B spam: "meeting" appears in subject and body of three ham messages, so W is
  // 2 × 3 = 6. Rows follow first appearance, with the spam folder first.
  EXPECT_EQ(ReadFile(xml),
            "<?xml version=\"1.0\"?><ELEMENTS><ENTRIES W=\"3\" B=\"3\">"
            "<E W=\"0\" B=\"6\">winner</E><E W=\"0\" B=\"6\">prize</E><E W=\"0\" B=\"3\">money</E>"
            "<E W=\"0\" B=\"3\">cheap</E><E W=\"0\" B=\"3\">pills</E><E W=\"6\" B=\"0\">meeting</E>"
            "<E W=\"6\" B=\"0\">agenda</E><E W=\"3\" B=\"0\">notes</E><E W=\"3\" B=\"0\">tuesday</E>"
            "<E W=\"3\" B=\"0\">project</E></ENTRIES></ELEMENTS>\n");

  testing::ProgramRun verify = testing::RunRurizuvod({"-v", xml, dir.File("check")});
  EXPECT_NE(verify.out.find("Loading Dictionary...\nLoading Dictionary..\n..........\n"
                            "Loading Dictionary Completed. (10)\nDictionary Loaded.\n"),
            std::string::npos)
      << verify.out;
  // Scores are W values printed with six decimals; the ham check file scores 0 and the spam one 1.
  EXPECT_EQ(ScoreLines(verify.out), "ham.eml:  W: 0.000000\nspam.eml:  W: 1.000000\n");

  // Every token here survives the XML form, so the text form scores alike.
  const std::string text = dir.File("dict.txt");
  testing::RunRurizuvod({"-c", text, dir.File("spam"), dir.File("ham")});
  // Both forms must give identical score lines.
  EXPECT_EQ(ScoreLines(testing::RunRurizuvod({"-v", text, dir.File("check")}).out), ScoreLines(verify.out));
}

// Versions 4 and 6 of the service create no document. The version is read
// from the registry store once per process; each test runs in its own.
TEST(XmlDictionary, WithoutADocumentNothingIsWrittenOrRead) {
  testing::ScopedRegistry registry;
  // Stores version 6.0, one of the two versions under which no document is created.
  registry.Write(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Providers\\Store]\r\n"
      "\"XML Version\"=\"6.0\"\r\n");

  TempDir dir;
  const std::string path = dir.File("dict.xml");
  WriteFile(path, "old");
  auto dictionary = NewDictionary(path);
  Fill(*dictionary, 1, 1, {{"winner", 0, 7}});
  ConsoleCapture capture;
  EXPECT_EQ(WriteXmlDictionary(*dictionary), 0);
  // The write fails before touching the file, so the old content remains.
  EXPECT_EQ(capture.Take(), "XML Lib error or COM not Init\n");
  EXPECT_EQ(ReadFile(path), "old");

  ReadBack back = Read(path);
  EXPECT_EQ(back.result, 0);
  // The read reports an invalid pointer with empty source and description, since there is no
  // document to load into.
  EXPECT_EQ(back.output,
            "Loading Dictionary..\nError:\nCode = 80004003\nCode meaning = Invalid pointer\nSource = \n"
            "Error Description = \n");
}

}  // namespace
}  // namespace rurizuvod
