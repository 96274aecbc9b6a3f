// Create and merge with one allocation made to fail, one after another: the
// file at the path is left as it was or gets the whole result, never a
// dictionary that lost tokens; a kept file is explained by a printed line
// (or by the exception the program's entry reports).
//
// This program's operator new can be told to fail (the engine's containers,
// arena and token lists allocate through it); by default it only passes on to
// malloc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "dictionary/token_dictionary.h"
#include "platform/output/console.h"
#include "support/failing_allocation.h"
#include "support/test_support.h"
#include "training/create_merge.h"

namespace rurizuvod {
namespace {

using testing::allocationFailed;
using testing::allocationsBeforeFailure;

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct Command {
  const char* name;
  int32_t (*run)(const char* spamFolder, const char* hamFolder, const char* dictionaryPath);
};

TEST(TrainingUnderMemoryFailure, TheFileKeepsItsRowsOrGetsTheWholeResult) {
  testing::ScopedRegistry registry;  // every setting at its default
  const std::string fixtures = std::string(RURIZUVOD_FIXTURES) + "/commands";
  const std::string spam = fixtures + "/spam";
  const std::string ham = fixtures + "/ham";
  const std::string old = ReadFile(fixtures + "/dictionary.txt");
  const Command commands[] = {{"create", CreateDictionary}, {"merge", MergeDictionary}};
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    TempDir dir;
    const std::string path = dir.File("dict.txt");
    WriteFile(path, old);
    {
      ConsoleCapture quiet;
      command.run(spam.c_str(), ham.c_str(), path.c_str());
    }
    const std::string whole = ReadFile(path);
    ASSERT_NE(whole, old);
    int kept = 0;
    for (long n = 0;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      WriteFile(path, old);
      ConsoleCapture capture;
      allocationFailed = false;
      allocationsBeforeFailure = n;
      bool stopped = false;
      try {
        command.run(spam.c_str(), ham.c_str(), path.c_str());
      } catch (const std::bad_alloc&) {
        stopped = true;  // the program's entry reports it; nothing more is saved
      }
      allocationsBeforeFailure = -1;
      const std::string out = capture.Take();
      if (!allocationFailed) break;
      const std::string saved = ReadFile(path);
      if (saved == whole) continue;
      EXPECT_EQ(saved, old);
      ++kept;
      EXPECT_TRUE(stopped || out.find("Dictionary " + path + " left unchanged: ") != std::string::npos)
          << out.substr(0, 1000);
      ASSERT_LT(n, 100000);
    }
    EXPECT_GT(kept, 0);
  }
}

}  // namespace
}  // namespace rurizuvod
