// Dictionary loads under file faults: an open, a status or a read that fails
// (at the start or partway through the file) prints what the same system
// failure prints, leaves nothing half loaded in use, and a later save never
// writes the part that was read over the whole file.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "dictionary/token_dictionary.h"
#include "persistence/dictionary_store.h"
#include "persistence/forms/xml/xml_error.h"
#include "platform/files/env.h"
#include "platform/files/text_file.h"
#include "platform/output/console.h"
#include "support/fault_env.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::FaultEnv;
using testing::FileStep;
using testing::MaskTimes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr int kTokens = 30000;  // several read blocks of either form

std::string LargeTextDictionary() {
  std::string bytes = "Token\t1200\t3400\r\n";
  for (int i = 0; i < kTokens; ++i) {
    bytes +=
        "token" + std::to_string(i) + "\t" + std::to_string(i % 89) + "\t" + std::to_string(i % 97) + "\r\n";
  }
  return bytes;
}

std::string LargeXmlDictionary() {
  std::string bytes = "<?xml version=\"1.0\"?>\n<ELEMENTS><ENTRIES W=\"3400\" B=\"1200\"/>";
  for (int i = 0; i < kTokens; ++i) {
    bytes += "<E W=\"" + std::to_string(i % 89) + "\" B=\"" + std::to_string(i % 97) + "\">token" +
             std::to_string(i) + "</E>";
  }
  return bytes + "</ELEMENTS>\n";
}

struct Form {
  const char* name;
  const char* fileName;
  std::string (*bytes)();
};

const Form kForms[] = {{"text", "dict.tab", LargeTextDictionary}, {"XML", "dict.xml", LargeXmlDictionary}};

struct Load {
  std::string output;
  int32_t rows = 0;
  bool failed = false;
};

Load LoadUnder(Env& env, const std::string& path) {
  TokenDictionary& dictionary = Dictionary();
  ClearDictionary(dictionary);
  ConsoleCapture capture;
  {
    ScopedEnv installed(env);
    LoadDictionary(dictionary, path.c_str());
  }
  Load load{MaskTimes(capture.Take()), dictionary.rowsUsed, dictionary.loadFailed};
  return load;
}

// What a load prints when the system fails it this way, by form: the text
// form says how far it got (or that the file could not be opened), the XML
// form gives its error report.
std::string Expected(const Form& form, int error, bool atOpen, int32_t rowsRead) {
  const std::string why = SystemErrorText(error);
  std::string report;
  if (std::string(form.name) == "text") {
    report = atOpen ? "\nLoading Dictionary Failed.\n"
                    : "\nLoading Dictionary Failed: read error after " + std::to_string(rowsRead) +
                          " tokens: " + why + "\n";
  } else {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(XmlCodeFromSystemError(error)));
    report = "Loading Dictionary..\nError:\nCode = " + std::string(code) +
             "\nSource = Line : 0; Char : 0\nError Description = " + why + "\n";
  }
  return "Loading Dictionary...\n" + report + "Dictionary Loaded.\n";
}

class DictionaryLoadFaultTest : public ::testing::Test {
 protected:
  testing::ScopedRegistry registry_;  // every setting at its default
};

TEST_F(DictionaryLoadFaultTest, AFailedReadStopsTheLoadAndTheNextSaveKeepsTheFile) {
  struct Fault {
    FileStep step;
    int occurrence;
    int error;
    bool atOpen;
  };
  const Fault faults[] = {{FileStep::kRead, 1, EIO, false},
                          {FileStep::kRead, 2, EIO, false},
                          {FileStep::kRead, 3, EIO, false},
                          {FileStep::kRead, 2, ENOMEM, false},
                          {FileStep::kOpenForReading, 1, EACCES, true},
                          {FileStep::kFileStatus, 1, EIO, true}};
  for (const Form& form : kForms) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(std::string(form.name) + " " + FileStepName(fault.step) + " " +
                   std::to_string(fault.occurrence) + " " + SystemErrorText(fault.error));
      TempDir dir;
      const std::string path = dir.File(form.fileName);
      const std::string whole = form.bytes();
      WriteFile(path, whole);
      FaultEnv env;
      env.FailAt(fault.step, fault.occurrence, fault.error);
      const Load load = LoadUnder(env, path);
      EXPECT_EQ(env.Calls(fault.step), fault.occurrence);
      EXPECT_TRUE(load.failed);
      EXPECT_LT(load.rows, kTokens);
      EXPECT_EQ(load.output, Expected(form, fault.error, fault.atOpen, load.rows));

      ConsoleCapture quiet;
      SaveDictionary(Dictionary());
      EXPECT_TRUE(ReadFile(path) == whole);
    }
  }
}

// An open that fails prints what a missing or unreadable file prints.
TEST_F(DictionaryLoadFaultTest, AFailedOpenPrintsWhatTheSystemFailurePrints) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    TempDir dir;
    FaultEnv passing;
    const Load missing = LoadUnder(passing, dir.File(form.fileName));

    const std::string path = dir.File(form.fileName);
    WriteFile(path, form.bytes());
    FaultEnv failing;
    failing.FailAt(FileStep::kOpenForReading, 1, ENOENT);
    const Load injected = LoadUnder(failing, path);
    EXPECT_EQ(injected.output, missing.output);
    EXPECT_EQ(injected.failed, missing.failed);
    EXPECT_EQ(injected.rows, 0);
  }
}

}  // namespace
}  // namespace rurizuvod
