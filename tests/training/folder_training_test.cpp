/*
 * Trains the process-wide dictionary from a spam folder and a ham folder through TrainFromFolders,
 * then checks the progress lines printed per cycle, the message totals and which files count.
 * SetUp clears the dictionary, sets word groups of one and points its path into a fresh temp
 * folder. Folder writes numbered message files, and Train captures the console while expecting a
 * result of 1. ProgressLines builds the expected text for a list of cycles, so each case only
 * states its (ham, spam) pairs.
 */
#include "training/folder_training.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "platform/output/console.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::MakeFolder;
using testing::TempDir;
using testing::WriteFile;

// For example, {{1, 1}} gives "Ham added=1, Spam added=1\n\n"; an empty list gives just "\n".
std::string ProgressLines(const std::vector<std::pair<int, int>>& hamSpam) {
  std::string out;
  for (const auto& [ham, spam] : hamSpam) {
    out += "Ham added=" + std::to_string(ham) + ", Spam added=" + std::to_string(spam) + "\n";
  }
  return out + "\n";
}

class FolderTrainingTest : public ::testing::Test {
 protected:
  // Also called directly by looping tests to reset the dictionary between cases.
  void SetUp() override {
    TokenDictionary& dictionary = Dictionary();
    ClearDictionary(dictionary);
    dictionary.wordGroupSize = 1;
    dictionary.wordGroupCount = 0;
    std::string path = dir_.File("dict.txt");
    std::snprintf(dictionary.path, sizeof dictionary.path, "%s", path.c_str());
  }
  std::string Folder(const std::string& name, int files,
                     const std::string& body = "\nsample message text\n") {
    std::string folder = dir_.File(name);
    MakeFolder(folder);
    // Files are named m100, m101 and so on; every file gets the same body.
    for (int i = 0; i < files; ++i) WriteFile(folder + "/m" + std::to_string(100 + i), body);
    return folder;
  }
  std::string Train(const std::string& spam, const std::string& ham) {
    ConsoleCapture capture;
    EXPECT_EQ(TrainFromFolders(Dictionary(), spam.c_str(), ham.c_str()), 1);
    return capture.Take();
  }
  TempDir dir_;
};

struct WalkCase {
  int spamFiles;
  int hamFiles;
  std::vector<std::pair<int, int>> progress;  // (ham added, spam added) per cycle
};

TEST_F(FolderTrainingTest, ProportionalWalkProgress) {
  std::vector<std::pair<int, int>> oneSeven;
  for (int i = 1; i <= 7; ++i) oneSeven.push_back({i, 0});
  for (int i = 0; i < 8; ++i) oneSeven.push_back({7, 1});  // the spam file comes in the eighth cycle
  // In {1, 3}, ham comes one file per cycle and the single spam file arrives in the third cycle;
  // one more line repeats the final totals after both folders are done.
  const WalkCase cases[] = {
      {2, 2, {{1, 1}, {2, 2}, {2, 2}}},
      {4, 2, {{1, 2}, {2, 4}, {2, 4}}},
      {1, 3, {{1, 0}, {2, 0}, {3, 1}, {3, 1}, {3, 1}, {3, 1}}},
      {1, 7, oneSeven},
      {3, 3, {{1, 1}, {2, 2}, {3, 3}, {3, 3}}},
      {2, 0, {{0, 0}}},  // no ham files: one empty cycle, no spam either
      {0, 2, {{1, 0}, {2, 0}, {2, 0}}},
  };
  int run = 0;
  for (const WalkCase& c : cases) {
    // Folders are tagged by the case index so that the cases do not share files inside dir_.
    SetUp();
    std::string tag = std::to_string(run++);
    std::string spam = Folder("spam" + tag, c.spamFiles);
    std::string ham = Folder("ham" + tag, c.hamFiles);
    EXPECT_EQ(Train(spam, ham), ProgressLines(c.progress)) << c.spamFiles << "/" << c.hamFiles;
    // Spam messages are only counted when the ham folder has files; see the {2, 0} case.
    EXPECT_EQ(Dictionary().spamMessages, c.hamFiles > 0 ? c.spamFiles : 0);
    EXPECT_EQ(Dictionary().hamMessages, c.hamFiles);
  }
}

TEST_F(FolderTrainingTest, DotFilesSubFoldersAndUnreadableFiles) {
  std::string spam = Folder("spam", 0);
  WriteFile(spam + "/a", "\nwinner prize\n");
  // A link to nothing still counts as a file: a, b and c give 3, while .hidden and the sub folder
  // do not count.
  ASSERT_EQ(::symlink("/nonexistent/target", (spam + "/b").c_str()), 0);  // cannot be read
  WriteFile(spam + "/c", "\nwinner\n");
  WriteFile(spam + "/.hidden", "\nhidden words\n");
  MakeFolder(spam + "/sub");
  WriteFile(spam + "/sub/d", "\nnested words\n");
  std::string ham = Folder("ham", 3, "\nagenda\n");
  EXPECT_EQ(CountFolderFiles(spam.c_str()), 3);
  EXPECT_EQ(CountFolderFiles(dir_.File("missing").c_str()), 0);

  // The unreadable file takes its place in the proportion but is not counted.
  EXPECT_EQ(Train(spam, ham), ProgressLines({{1, 1}, {2, 1}, {3, 2}, {3, 2}}));
  const TokenDictionary& dictionary = Dictionary();
  EXPECT_EQ(dictionary.spamMessages, 2);
  EXPECT_EQ(dictionary.hamMessages, 3);
  TokenItem item;
  // Words found only in the hidden file or the nested file must not be in the dictionary.
  for (const char* absent : {"hidden", "nested", "words"}) {
    item.token = absent;
    EXPECT_EQ(LookupToken(dictionary, item), 0) << absent;
  }
  item.token = "winner";
  ASSERT_EQ(LookupToken(dictionary, item), 1);
  // "winner" appears in a and in c, so its spam count is 2.
  EXPECT_EQ(item.spamCount, 2);
  EXPECT_EQ(item.hamCount, 0);
}

TEST_F(FolderTrainingTest, UnlistableOrOverlongFoldersTrainNothing) {
  std::string ham = Folder("ham", 1);
  // A folder that cannot be listed, on either side, prints only the blank line that ends a walk.
  EXPECT_EQ(Train(dir_.File("missing"), ham), "\n");
  EXPECT_EQ(Train(ham, dir_.File("missing")), "\n");

  std::string deep = dir_.path();
  // Nested folders of at most 200 'd's each are added until the path reaches 1000 bytes; a slash
  // and a 23-byte name then make 1024.
  while (deep.size() < 1000) {
    deep.push_back('/');
    deep.append(std::min<std::size_t>(200, 1000 - deep.size()), 'd');
    MakeFolder(deep);
  }
  WriteFile(deep + "/" + std::string(23, 'n'), "\nwinner\n");  // its path would be 1024 bytes
  std::string out = Train(deep, ham);
  // The refusal comes first, the output ends with a blank line, no progress line is printed and
  // both totals stay 0.
  EXPECT_EQ(out.rfind("Folder path refused", 0), 0u) << out;
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
  EXPECT_EQ(out.find("Ham added"), std::string::npos);
  EXPECT_EQ(Dictionary().hamMessages + Dictionary().spamMessages, 0);
}

}  // namespace
}  // namespace rurizuvod
