// Dictionary saves under faults: a save of the text or the XML form that
// fails at any step, or whose process is killed midway, leaves the old
// dictionary byte for byte and no stray file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "dictionary/loaded_token.h"
#include "persistence/dictionary_store.h"
#include "persistence/forms/text/text_dictionary.h"
#include "platform/files/env.h"
#include "platform/files/unique_fd.h"
#include "platform/output/console.h"
#include "support/fault_env.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::FaultEnv;
using testing::FileStep;
using testing::FolderNames;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr int32_t kTokens = 42000;  // about 1 MB of text: several writes

// A heap dictionary at `path` holding kTokens tokens.
std::unique_ptr<TokenDictionary> LargeDictionary(const std::string& path) {
  auto dictionary = std::make_unique<TokenDictionary>();
  ResetDictionary(*dictionary);
  CopyBounded(dictionary->path, sizeof dictionary->path, path);
  dictionary->spamMessages = 1200;
  dictionary->hamMessages = 3400;
  for (int32_t i = 0; i < kTokens; ++i) {
    LoadedToken token;
    const std::string text = "token" + std::to_string(i);
    CopyBounded(token.text, sizeof token.text, text);
    token.length = static_cast<int32_t>(text.size());
    token.spamCount = i % 97;
    token.hamCount = i % 89;
    AddLoadedToken(*dictionary, token);
  }
  return dictionary;
}

struct Form {
  const char* name;
  const char* fileName;
  const char* oldBytes;
  const char* failureLine;  // the start of what a failed save prints
};

const Form kForms[] = {
    {"text", "dict.tab", "Token\t1\t1\r\nold\t2\t2\r\n", "Dictionary could not be saved to "},
    {"XML", "dict.xml", "<?xml version=\"1.0\"?>\n<ELEMENTS><ENTRIES W=\"1\" B=\"1\"/></ELEMENTS>\n",
     "Error:\n"},
};

struct Fault {
  FileStep step;
  int occurrence;
};

const Fault kFaults[] = {{FileStep::kCreate, 1}, {FileStep::kWrite, 1}, {FileStep::kWrite, 2},
                         {FileStep::kWrite, 3},  {FileStep::kSync, 1},  {FileStep::kRename, 1}};

class DictionarySaveFaultTest : public ::testing::Test {
 protected:
  testing::ScopedRegistry registry_;  // the XML service version: the default
};

TEST_F(DictionarySaveFaultTest, AFailureAtAnyStepKeepsTheOldDictionary) {
  for (const Form& form : kForms) {
    for (const Fault& fault : kFaults) {
      SCOPED_TRACE(std::string(form.name) + " " + FileStepName(fault.step) + " " +
                   std::to_string(fault.occurrence));
      TempDir dir;
      const std::string path = dir.File(form.fileName);
      WriteFile(path, form.oldBytes);
      auto dictionary = LargeDictionary(path);
      FaultEnv env;
      env.FailAt(fault.step, fault.occurrence, EIO);
      ConsoleCapture capture;
      {
        ScopedEnv installed(env);
        SaveDictionary(*dictionary);
      }
      EXPECT_EQ(env.Calls(fault.step), fault.occurrence);
      EXPECT_EQ(capture.Take().rfind(form.failureLine, 0), 0u);
      EXPECT_TRUE(ReadFile(path) == form.oldBytes);
      EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{form.fileName});
    }
  }
}

// A full disk at any step of the save: the old dictionary stays, nothing is
// left behind, and the line says the disk is full.
TEST_F(DictionarySaveFaultTest, AFullDiskKeepsTheOldDictionaryAndSaysSo) {
  const Fault fullDisk[] = {
      {FileStep::kCreate, 1}, {FileStep::kWrite, 1}, {FileStep::kWrite, 3}, {FileStep::kSync, 1}};
  for (const Form& form : kForms) {
    for (const Fault& fault : fullDisk) {
      SCOPED_TRACE(std::string(form.name) + " " + FileStepName(fault.step) + " " +
                   std::to_string(fault.occurrence));
      TempDir dir;
      const std::string path = dir.File(form.fileName);
      WriteFile(path, form.oldBytes);
      auto dictionary = LargeDictionary(path);
      FaultEnv env;
      env.FailAt(fault.step, fault.occurrence, ENOSPC);
      ConsoleCapture capture;
      {
        ScopedEnv installed(env);
        SaveDictionary(*dictionary);
      }
      const std::string printed = capture.Take();
      EXPECT_EQ(printed.rfind(form.failureLine, 0), 0u) << printed;
      EXPECT_NE(printed.find("No space left on device\n"), std::string::npos) << printed;
      EXPECT_TRUE(ReadFile(path) == form.oldBytes);
      EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{form.fileName});
    }
  }
}

// The folder sync comes after the rename: the new dictionary is in place
// whole, and the failure is still reported.
TEST_F(DictionarySaveFaultTest, AFailedFolderSyncIsReportedAfterAWholeSave) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    TempDir dir;
    const std::string path = dir.File(form.fileName);
    auto dictionary = LargeDictionary(path);
    ConsoleCapture capture;
    SaveDictionary(*dictionary);
    const std::string whole = ReadFile(path);
    EXPECT_EQ(capture.Take(), "");
    WriteFile(path, form.oldBytes);

    FaultEnv env;
    env.FailAt(FileStep::kSyncFolder, 1, EIO);
    {
      ScopedEnv installed(env);
      SaveDictionary(*dictionary);
    }
    EXPECT_EQ(capture.Take().rfind(form.failureLine, 0), 0u);
    EXPECT_TRUE(ReadFile(path) == whole);
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{form.fileName});
  }
}

// A child process saves and stops at a chosen step; killed there, it leaves
// the old dictionary whole (before the rename) or the new one whole (after).
TEST_F(DictionarySaveFaultTest, AProcessKilledMidSaveLeavesAWholeDictionary) {
  struct Case {
    Fault stop;
    bool newInPlace;
  };
  const Case cases[] = {{{FileStep::kWrite, 2}, false},
                        {{FileStep::kSync, 1}, false},
                        {{FileStep::kRename, 1}, false},
                        {{FileStep::kSyncFolder, 1}, true}};
  for (const Form& form : kForms) {
    TempDir wholeDir;
    auto dictionary = LargeDictionary(wholeDir.File(form.fileName));
    SaveDictionary(*dictionary);
    const std::string whole = ReadFile(wholeDir.File(form.fileName));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(form.name) + " " + FileStepName(c.stop.step));
      TempDir dir;
      const std::string path = dir.File(form.fileName);
      WriteFile(path, form.oldBytes);
      CopyBounded(dictionary->path, sizeof dictionary->path, path);
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      UniqueFd readEnd(ends[0]);
      UniqueFd writeEnd(ends[1]);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        readEnd.reset();
        FaultEnv env;
        env.HookAt(c.stop.step, c.stop.occurrence, [&writeEnd] {
          (void)!::write(writeEnd.get(), "s", 1);  // stopped here: kill me
          for (;;) ::pause();
        });
        ScopedEnv installed(env);
        SaveDictionary(*dictionary);
        ::_exit(0);  // never reached when the hook ran
      }
      writeEnd.reset();
      char stopped = 0;
      EXPECT_EQ(::read(readEnd.get(), &stopped, 1), 1);
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status));
      EXPECT_TRUE(ReadFile(path) == (c.newInPlace ? whole : std::string(form.oldBytes)));
    }
  }
}

}  // namespace
}  // namespace rurizuvod
