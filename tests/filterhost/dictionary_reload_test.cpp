// A load over a loaded dictionary: a new dictionary that cannot be read, or
// holds nothing to score with, never takes the place of one that holds
// tokens; one worth having replaces it, printing what the reload always
// printed.
#include "filterhost/dictionary_reload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/filter_settings.h"
#include "config/registry_read.h"
#include "config/registry_write.h"
#include "filterhost/filter_entry_points.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::FileExists;
using testing::MakeFolder;
using testing::MaskTimes;
using testing::ReadFile;
using testing::ScopedRegistry;
using testing::TempDir;
using testing::WriteFile;

const char* kSpamLovingText = "Token\t10\t10\nviagra\t9\t0\nmeeting\t0\t9\n";
const char* kSpamMessage = "Subject: viagra\r\n\r\nviagra viagra now\r\n";

std::string Field(const std::string& tag, const std::string& value) {
  return "<" + tag + ">" + value + "</" + tag + ">";
}

std::string RegistryWith(const std::string& values) {
  return "REGEDIT4\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]"
         "\r\n" +
         values;
}

class DictionaryReload : public ::testing::Test {
 protected:
  void SetUp() override {
    loadedPath_ = dir_.File("dict.tab");
    WriteFile(loadedPath_, kSpamLovingText);
    messagePath_ = dir_.File("spam.msg");
    WriteFile(messagePath_, kSpamMessage);
  }
  void TearDown() override {
    ConsoleCapture quiet;
    FilterUnload("", 0, nullptr, nullptr);
  }

  // FilterLoad; gives what it printed, times masked.
  std::string Load(const std::string& path) {
    ConsoleCapture capture;
    char result[1024];
    int32_t length = 0;
    FilterLoad(Field("FILENAME", path).c_str(), 0, result, &length);
    return MaskTimes(capture.Take());
  }
  // Scores the spam message; gives its SP and what was printed meanwhile.
  std::string ScoreSpam(std::string* printed = nullptr) {
    ConsoleCapture capture;
    char result[1024] = "";
    int32_t length = 0;
    FilterCommand(Field("FILENAME", messagePath_).c_str(), 0, result, &length);
    if (printed != nullptr) *printed = capture.Take();
    const std::string record = result;
    const std::size_t open = record.find("<SP>");
    return open == std::string::npos ? "?" : record.substr(open + 4, record.find("</SP>") - open - 4);
  }

  ScopedRegistry registry_;
  TempDir dir_;
  std::string loadedPath_;
  std::string messagePath_;
};

// What the engine always printed for a reload of `next` over `loaded`:
// the release of the loaded one, then the load of the new one.
std::string PrintedByReleaseAndLoad(const std::string& loaded, const std::string& next) {
  ConsoleCapture capture;
  LoadDictionary(Dictionary(), loaded.c_str());
  capture.Take();
  UnloadDictionary(Dictionary());
  LoadDictionary(Dictionary(), next.c_str());
  std::string printed = MaskTimes(capture.Take());
  UnloadDictionary(Dictionary());
  return printed;
}

// Every way a new dictionary can fail or come up empty keeps the loaded one;
// a good one replaces it with the usual lines.
TEST_F(DictionaryReload, OnlyADictionaryWithTokensReplacesTheLoadedOne) {
  WriteFile(dir_.File("other.tab"), "Token\t10\t10\nviagra\t0\t9\n");
  WriteFile(dir_.File("empty.tab"), "");
  WriteFile(dir_.File("header.tab"), "Token\t7\t3\r\n");
  WriteFile(dir_.File("garbage.tab"),
            "\x7f"
            "ELF binary garbage\nviagra\t0\t99\n");
  MakeFolder(dir_.File("folder.tab"));
  WriteFile(dir_.File("cut.xml"), "<ELEMENTS><ENTRIES W=\"1\"");
  WriteFile(dir_.File("other.xml"),
            "<?xml version=\"1.0\"?><ELEMENTS><ENTRIES W=\"10\" B=\"10\">"
            "<E W=\"9\" B=\"0\">viagra</E></ENTRIES></ELEMENTS>\n");
  const struct {
    const char* name;
    std::string path;
    int32_t outcome;
    const char* reasonPart;
    const char* sp;  // the spam message's SP afterwards
  } cases[] = {
      {"another text dictionary", dir_.File("other.tab"), FILTER_LOAD_LOADED, "", "1.000000"},
      {"another XML dictionary", dir_.File("other.xml"), FILTER_LOAD_LOADED, "", "1.000000"},
      {"missing", dir_.File("missing.tab"), FILTER_LOAD_KEPT, "is missing: No such file", "99.000000"},
      {"a folder", dir_.File("folder.tab"), FILTER_LOAD_KEPT, "is unreadable: Is a directory", "99.000000"},
      {"empty file", dir_.File("empty.tab"), FILTER_LOAD_KEPT, "holds no token", "99.000000"},
      {"header alone", dir_.File("header.tab"), FILTER_LOAD_KEPT, "holds no token", "99.000000"},
      {"no header", dir_.File("garbage.tab"), FILTER_LOAD_KEPT, "is unparsable: the first line", "99.000000"},
      {"XML cut short", dir_.File("cut.xml"), FILTER_LOAD_KEPT, "is unparsable: line 1", "99.000000"},
      {"remote form", "http://127.0.0.1:9/dictionary", FILTER_LOAD_KEPT, "remote service form", "99.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expectedLines = PrintedByReleaseAndLoad(loadedPath_, c.path);
    Load(loadedPath_);
    ASSERT_EQ(ScoreSpam(), "99.000000");
    const std::string printed = Load(c.path);
    const LoadOutcome outcome = LatestLoadOutcome();
    EXPECT_EQ(outcome.outcome, c.outcome);
    EXPECT_EQ(outcome.dictionary, c.path);
    EXPECT_EQ(ScoreSpam(), c.sp);
    if (c.outcome == FILTER_LOAD_KEPT) {
      EXPECT_NE(outcome.reason.find(c.reasonPart), std::string::npos) << outcome.reason;
      EXPECT_EQ(outcome.tokens, 2);
      EXPECT_EQ(outcome.spamMessages, 10);
      EXPECT_EQ(printed.find("Releasing Dictionary"), std::string::npos) << printed;
      EXPECT_NE(printed.find("Dictionary " + c.path + " not loaded: the new dictionary "), std::string::npos)
          << printed;
      EXPECT_NE(printed.find("; the dictionary loaded before stays in use\n"), std::string::npos);
      EXPECT_EQ(ReadFile(loadedPath_), kSpamLovingText);
    } else {
      EXPECT_EQ(printed, expectedLines);
    }
    ConsoleCapture quiet;
    FilterUnload("", 0, nullptr, nullptr);
  }
}

// The registry's reload request is serviced either way: the flag goes down,
// and a refused one is not tried again at every message.
TEST_F(DictionaryReload, ARefusedRequestedReloadLowersTheFlag) {
  Load(loadedPath_);
  ::unlink(loadedPath_.c_str());
  SetRegistryDword(kFilterKey, "Bayesian-Reload", 1);
  std::string printed;
  EXPECT_EQ(ScoreSpam(&printed), "99.000000");
  EXPECT_NE(printed.find("not loaded: the new dictionary is missing"), std::string::npos) << printed;
  int32_t flag = -1;
  ReadRegistryDword(kFilterKey, "Bayesian-Reload", &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(LatestLoadOutcome().outcome, FILTER_LOAD_KEPT);
  EXPECT_EQ(ScoreSpam(&printed), "99.000000");
  EXPECT_EQ(printed.find("Loading Dictionary"), std::string::npos);
  EXPECT_FALSE(FileExists(loadedPath_));  // nothing saved in its place outside training mode
}

// Nothing to lose: a loaded dictionary without tokens gives way to an empty
// new one.
TEST_F(DictionaryReload, AnEmptyDictionaryGivesWayToAnEmptyOne) {
  WriteFile(dir_.File("empty.tab"), "Token\t0\t0\r\n");
  WriteFile(dir_.File("also-empty.tab"), "Token\t2\t3\r\n");
  Load(dir_.File("empty.tab"));
  Load(dir_.File("also-empty.tab"));
  EXPECT_EQ(LatestLoadOutcome().outcome, FILTER_LOAD_EMPTY);
  EXPECT_EQ(LatestLoadOutcome().hamMessages, 3);
}

// In training mode a reload saves what it learned and reads that back: the
// check reads the same, so learning since the last save is neither refused
// nor lost when the file on disk was still empty.
TEST_F(DictionaryReload, TrainingModeReadsBackWhatItSaved) {
  WriteFile(loadedPath_, "Token\t0\t0\r\n");
  const std::string envelope = dir_.File("a.env");
  WriteFile(envelope, "Sender=x@y.test\r\nRecipients=trap@example.com\r\nAuthenticationStatus=0\r\n");
  registry_.Write(
      RegistryWith("\"Bayesian Training Mode\"=dword:00000001\r\n"
                   "\"Known Spammer Addresses\"=\"trap@example.com\"\r\n"));
  Load(loadedPath_);
  {
    ConsoleCapture quiet;
    char result[1024];
    int32_t length = 0;
    FilterCommand((Field("FILENAME", messagePath_) + Field("CMDFILE", envelope)).c_str(), 0, result, &length);
  }
  ASSERT_EQ(Dictionary().spamMessages, 1);
  ASSERT_EQ(ReadFile(loadedPath_), "Token\t0\t0\r\n");
  Load(loadedPath_);
  EXPECT_EQ(LatestLoadOutcome().outcome, FILTER_LOAD_LOADED);
  EXPECT_EQ(LatestLoadOutcome().spamMessages, 1);
  EXPECT_GT(LatestLoadOutcome().tokens, 0);
  EXPECT_EQ(ReadFile(loadedPath_).rfind("Token\t1\t0\r\n", 0), 0u);
}

TEST(DictionaryReloadRule, WhatMayReplaceWhat) {
  const struct {
    int32_t candidate;
    int32_t loadedRows;
    bool replaces;
  } cases[] = {
      {FILTER_LOAD_LOADED, 5, true},      {FILTER_LOAD_FULL, 5, true},
      {FILTER_LOAD_EMPTY, 5, false},      {FILTER_LOAD_EMPTY, 0, true},
      {FILTER_LOAD_NO_HEADER, 5, false},  {FILTER_LOAD_NO_HEADER, 0, true},
      {FILTER_LOAD_REMOTE, 5, false},     {FILTER_LOAD_REMOTE, 0, true},
      {FILTER_LOAD_MISSING, 0, false},    {FILTER_LOAD_UNREADABLE, 0, false},
      {FILTER_LOAD_UNPARSABLE, 0, false}, {FILTER_LOAD_PARTIAL, 0, false},
  };
  for (const auto& c : cases) {
    LoadOutcome candidate;
    candidate.outcome = c.candidate;
    EXPECT_EQ(WorthReplacing(candidate, c.loadedRows), c.replaces) << c.candidate << " over " << c.loadedRows;
  }
}

}  // namespace
}  // namespace rurizuvod
