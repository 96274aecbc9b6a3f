// Load, save and release: the form a path selects, what each step prints,
// and paths that do not fit.
#include "persistence/dictionary_store.h"

#include <gtest/gtest.h>

#include <string>

#include "config/filter_settings.h"
#include "dictionary/token_index.h"
#include "platform/output/console.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

class DictionaryStoreRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings(), Dictionary() and DictionaryLoaded() are shared across the process, so each test
    // starts from default settings, an empty dictionary and a cleared loaded flag; otherwise
    // training mode or rows left by an earlier test would change what the next one prints and
    // saves.
    Settings() = FilterSettings();
    ClearDictionary(Dictionary());
    DictionaryLoaded() = 0;
  }
  // Each test gets its own temporary folder, so files such as dict.tab never carry over between
  // tests.
  testing::TempDir folder_;
};

TEST_F(DictionaryStoreRunTest, RemotePathLoadsNothing) {
  ConsoleCapture capture;
  EXPECT_EQ(LoadDictionary(Dictionary(), "http://filter.example/shared"), 1);
  EXPECT_EQ(capture.Take(),
            "Loading Dictionary...\n"
            "Initiating Shared Dictionary Service with Remote Quorvex Content Analysis Service\n"
            "Opened Session Quorvex Content Analysis Service\n"
            "Dictionary Loaded.\n");
  EXPECT_EQ(Dictionary().rowsUsed, 0);
  EXPECT_EQ(DictionaryLoaded(), 1);

  // Saving in the remote form only closes the session it opened; nothing is written locally.
  SaveDictionary(Dictionary());
  EXPECT_EQ(capture.Take(),
            "Closing Session Quorvex Content Analysis Service\n"
            "Closed Session Quorvex Content Analysis Service\n");
}

TEST_F(DictionaryStoreRunTest, MissingFileStillCountsAsLoaded) {
  // A nonzero message total set beforehand shows that the failed load resets it to zero instead of
  // leaving it as it was.
  Dictionary().spamMessages = 9;
  ConsoleCapture capture;
  std::string path = folder_.File("absent.tab");
  LoadDictionary(Dictionary(), path.c_str());
  EXPECT_EQ(capture.Take(), "Loading Dictionary...\n\nLoading Dictionary Failed.\nDictionary Loaded.\n");
  // The path is kept even though the file is missing, so a later save in training mode can create
  // the file there.
  EXPECT_STREQ(Dictionary().path, path.c_str());
  EXPECT_EQ(Dictionary().rowsUsed, 0);
  EXPECT_EQ(Dictionary().spamMessages, 0);
  EXPECT_EQ(DictionaryLoaded(), 1);
}

TEST_F(DictionaryStoreRunTest, UnloadSavesOnlyInTrainingMode) {
  std::string path = folder_.File("dict.tab");
  const std::string stored = "Token\t4\t5\nbeta\t1\t2\nalpha\t3\t0\n";  // LF alone: rewritten as CR LF
  // The same stored file is rewritten before each pass, because the training-mode pass replaces
  // it.
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Settings().trainingMode = mode;
    testing::WriteFile(path, stored);
    ConsoleCapture capture;
    LoadDictionary(Dictionary(), path.c_str());
    capture.Take();
    EXPECT_EQ(UnloadDictionary(Dictionary()), 1);
    std::string release =
        "Releasing Dictionary...\nElement: Z\nElement: beta\nElement: alpha\nDictionary Released.\n";
    if (mode == 1) {
      EXPECT_EQ(capture.Take(), "Saving Dictionary...\nDictionary Saved.\n" + release);
      // Saving keeps every row, its counts and their order, and ends each line with CR LF.
      EXPECT_EQ(testing::ReadFile(path), "Token\t4\t5\r\nbeta\t1\t2\r\nalpha\t3\t0\r\n");
    } else {
      EXPECT_EQ(capture.Take(), release);
      EXPECT_EQ(testing::ReadFile(path), stored);
    }
    // In both modes the release clears the loaded flag and empties the first entry's token.
    EXPECT_EQ(DictionaryLoaded(), 0);
    EXPECT_EQ(Dictionary().entries[0].token, nullptr);
  }
}

TEST_F(DictionaryStoreRunTest, XmlPathReachesTheXmlForm) {
  // Whatever the XML form prints, the load and save lines frame it and no
  // text file appears under the XML path.
  std::string path = folder_.File("dict.xml");
  ConsoleCapture capture;
  LoadDictionary(Dictionary(), path.c_str());
  std::string out = capture.Take();
  // rfind with start 0 checks for a prefix: it can only match at position 0.
  EXPECT_EQ(out.rfind("Loading Dictionary...\n", 0), 0u);
  EXPECT_EQ(out.find("Dictionary Load Status"), std::string::npos);
  // The 19 bytes taken from the end are exactly "Dictionary Loaded.\n".
  EXPECT_EQ(out.substr(out.size() - 19), "Dictionary Loaded.\n");
  EXPECT_EQ(Dictionary().rowsUsed, 0);
}

TEST_F(DictionaryStoreRunTest, OverlongPathIsRefused) {
  std::string file = folder_.File("kept.tab");
  testing::WriteFile(file, "Token\t1\t1\r\nword\t2\t2\r\n");
  std::string path = folder_.path();
  while (path.size() < 1024) path += "/.";
  path += "/kept.tab";  // names the same file

  // A valid path is stored first, so the test shows that the refused load empties the field
  // instead of keeping the old path.
  StoreDictionaryPath(Dictionary(), file.c_str());
  ConsoleCapture capture;
  LoadDictionary(Dictionary(), path.c_str());
  std::string out = capture.Take();
  EXPECT_EQ(out.rfind("Loading Dictionary...\nDictionary path refused: longer than 1023 bytes: ", 0), 0u);
  // The 23 bytes are "...\n" (4) followed by "Dictionary Loaded.\n" (19).
  EXPECT_EQ(out.substr(out.size() - 23), "...\nDictionary Loaded.\n");
  EXPECT_EQ(Dictionary().rowsUsed, 0);
  EXPECT_STREQ(Dictionary().path, "");

  // With the path field emptied, no later save can land anywhere.
  Settings().trainingMode = 1;
  UnloadDictionary(Dictionary());
  EXPECT_NE(capture.Take().find("Dictionary could not be saved to : No such file or directory\n"),
            std::string::npos);
  // The earlier, valid path is not used either: kept.tab keeps its bytes.
  EXPECT_EQ(testing::ReadFile(file), "Token\t1\t1\r\nword\t2\t2\r\n");

  std::string exact(1023, 'p');
  // 1023 bytes is the longest path accepted; one more byte is refused.
  EXPECT_TRUE(DictionaryPathFits(exact.c_str()));
  EXPECT_FALSE(DictionaryPathFits((exact + "p").c_str()));
}

// The release of a training host saves, unless the load met a file it could
// not read: such a file stays as it was, whatever its form.
TEST_F(DictionaryStoreRunTest, UnloadInTrainingModeLeavesAnUnreadFileAlone) {
  // A folder under a .tab name exists but cannot be read as a file.
  testing::MakeFolder(folder_.File("folder.tab"));
  struct Case {
    std::string name;
    std::string contents;  // empty: not written
  };
  // One file is cut off before its closing tags, one has an E element with no ENTRIES around it,
  // and one is a folder.
  const Case cases[] = {
      {"cut.xml", "<ELEMENTS><ENTRIES W=\"1\" B=\"2\"><E W=\"5\" B=\"5\">token</E>"},
      {"other.xml", "<ELEMENTS><E W=\"5\" B=\"5\">orphan</E></ELEMENTS>"},
      {"folder.tab", ""},
  };
  Settings().trainingMode = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.File(c.name);
    if (!c.contents.empty()) testing::WriteFile(path, c.contents);
    ConsoleCapture capture;
    LoadDictionary(Dictionary(), path.c_str());
    capture.Take();
    UnloadDictionary(Dictionary());
    // The notice comes between the save and release lines, and "Dictionary Saved." is still
    // printed even though nothing was written.
    EXPECT_EQ(capture.Take().rfind("Saving Dictionary...\nDictionary " + path +
                                       " left unchanged: it could not be read when loaded\n"
                                       "Dictionary Saved.\nReleasing Dictionary...\n",
                                   0),
              0u);
    if (!c.contents.empty()) {
      EXPECT_EQ(testing::ReadFile(path), c.contents);
    }
  }
  // A missing file is no failure to protect: the release creates it.
  const std::string fresh = folder_.File("fresh.xml");
  ConsoleCapture capture;
  LoadDictionary(Dictionary(), fresh.c_str());
  UnloadDictionary(Dictionary());
  EXPECT_EQ(capture.Take().find("left unchanged"), std::string::npos);
  // The missing file was not marked as unreadable by the load, so the release in training mode
  // writes it.
  EXPECT_TRUE(testing::FileExists(fresh));
}

}  // namespace
}  // namespace rurizuvod
