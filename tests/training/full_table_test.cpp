// Training into a full table: a cleanse that frees rows lets training go on,
// and one that can free nothing is not repeated for every further token.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dictionary/token_dictionary.h"
#include "platform/output/console.h"
#include "support/test_support.h"
#include "training/folder_training.h"
#include "training/token_adding.h"

namespace rurizuvod {
namespace {

using testing::MakeFolder;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The i-th of 26^4 distinct four-letter tokens, in a scattered order so that
// the unbalanced index stays shallow.
std::string TokenNumber(long i) {
  constexpr long kSpace = 26L * 26 * 26 * 26;
  long n = (i * 104729L) % kSpace;  // 104729 is prime to 2 and 13, so this permutes
  std::string text(4, 'a');
  for (int k = 3; k >= 0; --k) {
    text[k] = static_cast<char>('a' + n % 26);
    n /= 26;
  }
  return text;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++count;
  return count;
}

void PrepareDictionary(const std::string& path) {
  TokenDictionary& dictionary = Dictionary();
  ClearDictionary(dictionary);
  dictionary.wordGroupSize = 1;
  dictionary.wordGroupCount = 0;
  std::snprintf(dictionary.path, sizeof dictionary.path, "%s", path.c_str());
}

TEST(FullTable, ACleanseThatFreesNothingIsNotRepeated) {
  // 520 spam messages of 400 new tokens each, every token twice: 208,000
  // tokens that all survive the purge (sum 2, spam rate well above ham rate).
  TempDir dir;
  std::string spam = dir.File("spam");
  std::string ham = dir.File("ham");
  MakeFolder(spam);
  MakeFolder(ham);
  constexpr int kMessages = 520;
  long next = 0;
  for (int m = 0; m < kMessages; ++m) {
    std::string body = "\n";
    for (int t = 0; t < 400; ++t) {
      std::string token = TokenNumber(next++);
      body += token + " " + token + " ";
    }
    char name[32];
    std::snprintf(name, sizeof name, "/m%04d", m);
    WriteFile(spam + name, body + "\n");
  }
  WriteFile(ham + "/only", "\n");  // one ham file, so the walk takes the spam files at all
  PrepareDictionary(dir.File("dict.txt"));

  ConsoleCapture capture;
  TrainFromFolders(Dictionary(), spam.c_str(), ham.c_str());
  std::string out = capture.Take();

  EXPECT_EQ(Count(out, "Clensing Dictionary\n"), 1u);
  EXPECT_EQ(Dictionary().rowsUsed, kDictionaryRows - 1);
  EXPECT_EQ(Dictionary().spamMessages, kMessages);
  EXPECT_EQ(Dictionary().hamMessages, 1);
  EXPECT_NE(out.find("Ham added=1, Spam added=520\n"), std::string::npos);
  // The cleanse saved the full table: a header and 199,999 token lines.
  EXPECT_EQ(Count(ReadFile(dir.File("dict.txt")), "\n"), static_cast<std::size_t>(kDictionaryRows));
}

TEST(FullTable, ATableThatFillsAgainAfterAUsefulCleanseIsCleansedAgain) {
  // Tokens seen once are purged, so each cleanse empties the table and the
  // next 199,999 new tokens fill it again.
  TempDir dir;
  PrepareDictionary(dir.File("dict.txt"));
  TokenDictionary& dictionary = Dictionary();
  dictionary.trainingSide = TrainingSide::kSpam;
  ConsoleCapture capture;
  constexpr long kTokens = 2L * (kDictionaryRows - 1) + 10;
  for (long i = 0; i < kTokens; ++i) {
    TokenItem item;
    std::string text = TokenNumber(i);
    item.token = text.c_str();
    item.spamCount = 1;
    item.state = 1;
    ASSERT_EQ(AddToken(dictionary, item), 1) << i;
  }
  std::string out = capture.Take();
  EXPECT_EQ(Count(out, "Clensing Dictionary\n"), 2u);
  // Each cleanse runs before the token that found the table full is added.
  EXPECT_EQ(Dictionary().rowsUsed, 10);
}

}  // namespace
}  // namespace rurizuvod
