// Loads that run out of memory, one allocation made to fail after another:
// the load never throws, holds every row or is marked as failed with a
// printed line, and a marked dictionary is never saved over its file.
//
// This program's operator new can be told to fail (the engine's containers
// and arena allocate through it); by default it only passes on to malloc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "persistence/dictionary_store.h"
#include "persistence/forms/text/text_dictionary.h"
#include "platform/output/console.h"
#include "support/failing_allocation.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::allocationFailed;
using testing::allocationsBeforeFailure;

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr int32_t kRows = 20000;  // several blocks of the index's text arena

// A dictionary file of kRows rows in the form the path selects.
void WriteRows(const std::string& path) {
  std::string text = "Token\t400\t400\r\n";
  for (uint32_t i = 0; i < kRows; ++i)
    text += testing::ScrambledToken(i) + "\t3\t" + std::to_string(i % 5) + "\r\n";
  if (SelectDictionaryForm(path.c_str()) == DictionaryForm::kText) {
    WriteFile(path, text);
    return;
  }
  const std::string source = path.substr(0, path.rfind('/')) + "/rows.tab";
  WriteFile(source, text);
  TokenDictionary& dictionary = Dictionary();
  ConsoleCapture quiet;
  LoadDictionary(dictionary, source.c_str());
  StoreDictionaryPath(dictionary, path.c_str());
  SaveDictionary(dictionary);
  ResetDictionary(dictionary);
}

TEST(LoadUnderMemoryFailure, EveryRowOrAMarkedLoadWhoseFileNoSaveReplaces) {
  testing::ScopedRegistry registry;  // every setting at its default
  for (const char* file : {"dict.tab", "dict.xml"}) {
    SCOPED_TRACE(file);
    TempDir dir;
    const std::string path = dir.File(file);
    WriteRows(path);
    const std::string original = ReadFile(path);
    TokenDictionary& dictionary = Dictionary();
    int marked = 0;
    for (long n = 0;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      ResetDictionary(dictionary);
      StoreDictionaryPath(dictionary, path.c_str());
      ConsoleCapture capture;
      allocationFailed = false;
      allocationsBeforeFailure = n;
      EXPECT_NO_THROW(OpenDictionary(dictionary, OpenMode::kRead));
      allocationsBeforeFailure = -1;
      const std::string out = capture.Take();
      if (!allocationFailed) {
        EXPECT_EQ(dictionary.rowsUsed, kRows);
        EXPECT_FALSE(dictionary.loadFailed);
        break;
      }
      // Some allocations are only hints (the index's size); a failure after
      // the last row (a printed line's) may still mark the load.
      if (!dictionary.loadFailed) {
        EXPECT_EQ(dictionary.rowsUsed, kRows);
        continue;
      }
      ++marked;
      // The text reader says how far it came; the XML document service
      // reports its own failures.
      if (SelectDictionaryForm(path.c_str()) == DictionaryForm::kText) {
        EXPECT_NE(out.find("\nLoading Dictionary Failed: out of memory after " +
                           std::to_string(dictionary.rowsUsed) + " tokens\n"),
                  std::string::npos)
            << out.substr(0, 500);
      }
      SaveDictionary(dictionary);
      EXPECT_EQ(capture.Take(), "Dictionary " + path + " left unchanged: it could not be read when loaded\n");
      EXPECT_EQ(ReadFile(path), original);
      ASSERT_LT(n, 10000);
    }
    EXPECT_GT(marked, 0);
  }
}

}  // namespace
}  // namespace rurizuvod
