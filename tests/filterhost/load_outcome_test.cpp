// The outcome of a dictionary load, per form and per way of failing, told
// without reading a printed line and without changing one.
#include "filterhost/load_outcome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "config/filter_settings.h"
#include "config/registry_write.h"
#include "filterhost/filter_entry_points.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::FileExists;
using testing::HttpTestServer;
using testing::MakeFolder;
using testing::MaskTimes;
using testing::ReadFile;
using testing::ScopedRegistry;
using testing::TempDir;
using testing::WriteFile;

// Also served by the test HTTP server. The "XML" cases expect the ENTRIES attributes to come out
// as 4 spam and 6 ham messages (B and W), with one token loaded from the two entries.
const char* kXmlDictionary =
    "<?xml version=\"1.0\"?><ELEMENTS><ENTRIES W=\"6\" B=\"4\">"
    "<E W=\"0\" B=\"9\">viagra</E><E W=\"1\" B=\"1\">ab</E></ENTRIES></ELEMENTS>\n";

// A file whose every read fails after it opened: /proc/self/mem read at
// offset 0, where nothing is mapped.
bool ReadsOfProcMemFail() {
  // If the file cannot even be opened, this returns false and the read-error case is left out of
  // the table.
  const int fd = ::open("/proc/self/mem", O_RDONLY);
  if (fd < 0) return false;
  char byte;
  // A negative result on a one-byte read means the file opens but cannot be read. That is exactly
  // the case that must give FILTER_LOAD_PARTIAL.
  const bool failed = ::read(fd, &byte, 1) < 0;
  ::close(fd);
  return failed;
}

// An lmdb: dictionary of 4 spam and 6 ham messages holding `tokens`.
void MakeLmdbDictionary(const std::string& path, const std::vector<std::string>& tokens) {
  // Builds the store directly rather than through FilterLoad, so each lmdb case loads a dictionary
  // it did not make itself.
  auto dictionary = std::make_unique<TokenDictionary>();
  StoreDictionaryPath(*dictionary, path.c_str());
  DictionaryStore& store = StoreOf(*dictionary);
  // Swallows whatever the store prints while it is being created, so nothing leaks into a later
  // capture.
  ConsoleCapture quiet;
  ASSERT_TRUE(store.Open(OpenMode::kCreate).ok());
  std::vector<TokenItem> items(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Each item points into the strings of tokens, so tokens must outlive ApplyBatch. Every token
    // is counted once as spam.
    items[i].token = tokens[i].c_str();
    items[i].spamCount = 1;
  }
  std::vector<MessageCounts> messages(10);
  // Messages 0 to 3 are spam and 4 to 9 are ham. That gives the totals of 4 spam and 6 ham that
  // the lmdb cases share with the text and XML forms.
  for (std::size_t i = 0; i < messages.size(); ++i)
    messages[i].side = i < 4 ? TrainingSide::kSpam : TrainingSide::kHam;
  // Only message 0 carries tokens. With an empty tokens list the store still counts 10 messages,
  // which is what "LMDB without tokens" expects as EMPTY with 4 and 6.
  messages[0].tokens = items;
  store.ApplyBatch(messages);
  // Committed before Close, so a later load finds the batch.
  ASSERT_TRUE(store.Commit().ok());
  store.Close();
}

// A systemError of 0 means no errno is expected for that case.
struct OutcomeCase {
  const char* name;
  std::string dictionary;
  int32_t outcome;
  int32_t tokens;
  int32_t spam;
  int32_t ham;
  int systemError;
  const char* reasonPart;  // "" when the reason must be empty
};

class LoadOutcomeTest : public ::testing::Test {
 protected:
  // What FilterLoad printed, and what came of it.
  LoadOutcome Load(const std::string& dictionary, std::string* printed) {
    char result[1024] = "untouched";
    int32_t length = -7;
    ConsoleCapture capture;
    FilterLoad(("<FILENAME>" + dictionary + "</FILENAME>").c_str(), 0, result, &length);
    *printed = MaskTimes(capture.Take());
    EXPECT_STREQ(result, "untouched");
    EXPECT_EQ(length, -7);
    // The outcome is taken from LatestLoadOutcome, never parsed from the printed text.
    return LatestLoadOutcome();
  }
  // What the load alone prints for the same dictionary.
  std::string PrintedByLoadAlone(const std::string& dictionary) {
    ConsoleCapture capture;
    // Loads and then unloads the shared dictionary. The next FilterLoad therefore starts empty,
    // and these lines become the reference for what it must print.
    LoadDictionary(Dictionary(), dictionary.c_str());
    std::string printed = MaskTimes(capture.Take());
    UnloadDictionary(Dictionary());
    return printed;
  }
  void Unload() {
    ConsoleCapture quiet;
    FilterUnload("", 0, nullptr, nullptr);
  }

  ScopedRegistry registry_;
  TempDir dir_;
};

TEST_F(LoadOutcomeTest, EachFormAndEachWayOfFailing) {
  // The "Token" header line carries the message counts: 4 spam and 6 ham, per the "text" case.
  WriteFile(dir_.File("dict.tab"), "Token\t4\t6\nviagra\t9\t0\nmeeting\t0\t9\n");
  WriteFile(dir_.File("empty.tab"), "");
  // A header with a CRLF ending and no tokens must give EMPTY, yet still report 7 spam and 3 ham.
  WriteFile(dir_.File("header.tab"), "Token\t7\t3\r\n");
  WriteFile(dir_.File("noheader.tab"), "viagra\t9\t0\nmeeting\t0\t9\n");
  // A folder with a .tab name opens as a directory, which must give UNREADABLE with EISDIR.
  MakeFolder(dir_.File("folder.tab"));
  WriteFile(dir_.File("dict.xml"), kXmlDictionary);
  WriteFile(dir_.File("empty.xml"), "<ELEMENTS><ENTRIES W=\"6\" B=\"4\"/></ELEMENTS>");
  WriteFile(dir_.File("cut.xml"), "<ELEMENTS><ENTRIES W=\"1\"");
  WriteFile(dir_.File("other.xml"), "<OTHER/>");
  // Only /d.xml is known to the server, so "/gone.xml" comes back as a 404 and is reported as
  // UNREADABLE.
  HttpTestServer server({{"/d.xml", {200, kXmlDictionary, ""}}});
  MakeLmdbDictionary("lmdb:" + dir_.File("store"), {"viagra", "meeting"});
  MakeLmdbDictionary("lmdb:" + dir_.File("empty-store"), {});
  MakeFolder(dir_.File("damaged"));
  // A data.mdb filled with arbitrary bytes makes the lmdb folder damaged rather than missing.
  WriteFile(dir_.File("damaged/data.mdb"), std::string(4096, 'x'));

  std::vector<OutcomeCase> cases = {
      {"text", dir_.File("dict.tab"), FILTER_LOAD_LOADED, 2, 4, 6, 0, ""},
      {"empty file", dir_.File("empty.tab"), FILTER_LOAD_EMPTY, 0, 0, 0, 0, ""},
      {"header alone", dir_.File("header.tab"), FILTER_LOAD_EMPTY, 0, 7, 3, 0, ""},
      {"no header", dir_.File("noheader.tab"), FILTER_LOAD_NO_HEADER, 1, 9, 0, 0, "Token<TAB>"},
      {"missing", dir_.File("missing.tab"), FILTER_LOAD_MISSING, 0, 0, 0, ENOENT, "No such file"},
      {"under a file", dir_.File("dict.tab/inner.tab"), FILTER_LOAD_MISSING, 0, 0, 0, ENOTDIR,
       "Not a directory"},
      {"folder", dir_.File("folder.tab"), FILTER_LOAD_UNREADABLE, 0, 0, 0, EISDIR, "Is a directory"},
      {"XML", dir_.File("dict.xml"), FILTER_LOAD_LOADED, 1, 4, 6, 0, ""},
      {"XML without entries", dir_.File("empty.xml"), FILTER_LOAD_EMPTY, 0, 4, 6, 0, ""},
      {"XML cut short", dir_.File("cut.xml"), FILTER_LOAD_UNPARSABLE, 0, 0, 0, 0, "line 1, char "},
      {"XML of another kind", dir_.File("other.xml"), FILTER_LOAD_UNPARSABLE, 0, 0, 0, 0, "ELEMENTS/ENTRIES"},
      {"XML missing", dir_.File("missing.xml"), FILTER_LOAD_MISSING, 0, 0, 0, ENOENT, "No such file"},
      {"XML address", server.Url("/d.xml"), FILTER_LOAD_LOADED, 1, 4, 6, 0, ""},
      {"XML address not found", server.Url("/gone.xml"), FILTER_LOAD_UNREADABLE, 0, 0, 0, 0, "404"},
      {"remote service", "http://127.0.0.1:9/dictionary", FILTER_LOAD_REMOTE, 0, 0, 0, 0, "remote"},
      {"LMDB", "lmdb:" + dir_.File("store"), FILTER_LOAD_LOADED, 2, 4, 6, 0, ""},
      {"LMDB without tokens", "LMDB:" + dir_.File("empty-store"), FILTER_LOAD_EMPTY, 0, 4, 6, 0, ""},
      {"LMDB missing", "lmdb:" + dir_.File("none"), FILTER_LOAD_MISSING, 0, 0, 0, ENOENT, "No such file"},
      {"LMDB under a file", "lmdb:" + dir_.File("dict.tab/inner"), FILTER_LOAD_MISSING, 0, 0, 0, ENOTDIR,
       "Not a directory"},
      {"LMDB damaged", "lmdb:" + dir_.File("damaged"), FILTER_LOAD_UNREADABLE, 0, 0, 0, 0, "LMDB"},
  };
  // The partial-read case is added only where reads of /proc/self/mem actually fail.
  if (ReadsOfProcMemFail()) {
    cases.push_back({"read error", "/proc/self/mem", FILTER_LOAD_PARTIAL, 0, 0, 0, 0, "after 0 tokens"});
  }
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // /proc paths are kept out of the before-and-after file comparison, because reading them
    // fails.
    const bool isFile = FileExists(c.dictionary) && c.dictionary.rfind("/proc/", 0) != 0;
    const std::string before = isFile ? ReadFile(c.dictionary) : "";
    // The reference is taken first, and the same path is then loaded through FilterLoad. Reporting
    // the outcome must change no printed line.
    const std::string expectedLines = PrintedByLoadAlone(c.dictionary);
    std::string printed;
    const LoadOutcome outcome = Load(c.dictionary, &printed);
    EXPECT_EQ(printed, expectedLines);
    EXPECT_EQ(outcome.outcome, c.outcome);
    EXPECT_EQ(outcome.tokens, c.tokens);
    EXPECT_EQ(outcome.spamMessages, c.spam);
    EXPECT_EQ(outcome.hamMessages, c.ham);
    EXPECT_EQ(outcome.systemError, c.systemError);
    EXPECT_EQ(outcome.dictionary, c.dictionary);
    // An empty reasonPart requires an empty reason. Otherwise the part only has to appear
    // somewhere in the reason.
    if (*c.reasonPart == '\0') {
      EXPECT_EQ(outcome.reason, "");
    } else {
      EXPECT_NE(outcome.reason.find(c.reasonPart), std::string::npos) << outcome.reason;
    }
    // Each case ends unloaded, so the next one starts with no dictionary.
    Unload();
    // Neither the load nor the unload may write to the dictionary file.
    if (isFile) {
      EXPECT_EQ(ReadFile(c.dictionary), before);
    }
  }
}

// The C report carries the same outcome, and follows the latest load: a
// reload the registry asks for, and an unload.
TEST_F(LoadOutcomeTest, FollowsReloadsAndUnloads) {
  const std::string path = dir_.File("dict.tab");
  WriteFile(path, "Token\t4\t6\nviagra\t9\t0\n");
  WriteFile(dir_.File("a.msg"), "Subject: viagra\r\n\r\nviagra\r\n");
  std::string printed;
  EXPECT_EQ(Load(path, &printed).outcome, FILTER_LOAD_LOADED);

  // The report starts zeroed, so every field checked below was filled by FillLoadReport.
  FilterLoadReport report{};
  FillLoadReport(LatestLoadOutcome(), &report);
  EXPECT_EQ(report.outcome, FILTER_LOAD_LOADED);
  EXPECT_EQ(report.tokens, 1);
  EXPECT_EQ(report.spamMessages, 4);
  EXPECT_EQ(report.hamMessages, 6);
  EXPECT_STREQ(report.dictionary, path.c_str());
  EXPECT_STREQ(report.reason, "");

  // A requested reload that finds the file emptied keeps the dictionary it
  // has; one that finds a new dictionary takes it.
  const struct {
    // The first reload empties the file and must give KEPT with the old 1 token and 4 spam. The
    // second brings 2 tokens and 5 spam and must give LOADED.
    const char* text;
    int32_t outcome;
    int32_t tokens;
    int32_t spam;
  } reloads[] = {
      {"", FILTER_LOAD_KEPT, 1, 4},
      {"Token\t5\t6\nviagra\t9\t0\nprize\t3\t0\n", FILTER_LOAD_LOADED, 2, 5},
  };
  for (const auto& reload : reloads) {
    WriteFile(path, reload.text);
    // This registry value asks for a reload, which FilterCommand carries out when it handles the
    // next message.
    SetRegistryDword(kFilterKey, "Bayesian-Reload", 1);
    {
      ConsoleCapture quiet;
      char result[1024];
      int32_t length = 0;
      // The message is scored only to trigger the reload; its result is discarded.
      FilterCommand(("<FILENAME>" + dir_.File("a.msg") + "</FILENAME>").c_str(), 0, result, &length);
    }
    EXPECT_EQ(LatestLoadOutcome().outcome, reload.outcome);
    EXPECT_EQ(LatestLoadOutcome().tokens, reload.tokens);
    EXPECT_EQ(LatestLoadOutcome().spamMessages, reload.spam);
  }

  // After an unload the outcome goes back to NONE with no dictionary named.
  Unload();
  EXPECT_EQ(LatestLoadOutcome().outcome, FILTER_LOAD_NONE);
  EXPECT_EQ(LatestLoadOutcome().dictionary, "");
}

}  // namespace
}  // namespace rurizuvod
