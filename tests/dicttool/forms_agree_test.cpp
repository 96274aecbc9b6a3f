// The forms agree: the same training into the text form and into lmdb:
// gives the same dump, the same -v report and the same -s record; -m and -p
// into each keep agreeing; rurizuvod-dict copies between every form, tells
// each form's figures and explains a score with the SP -s prints.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/synthetic_mail.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ProgramRun;
using testing::RunProgram;
using testing::TempDir;

// The utility's output with its times and the dictionary's name masked, and
// without "Element:" lines (a store form prints none).
std::string Comparable(const std::string& out, const std::string& dictionary) {
  // Masks times, then replaces every occurrence of the dictionary's name with "D", so a text
  // form's and a store form's outputs can be compared.
  std::string text = testing::MaskTimes(out);
  for (std::size_t at; (at = text.find(dictionary)) != std::string::npos;)
    text.replace(at, dictionary.size(), "D");
  std::string kept;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline still ends at the text's end and is kept whole.
    end = end == std::string::npos ? text.size() : end + 1;
    // Lines shorter than nine bytes compare unequal and are kept.
    if (text.compare(start, 9, "Element: ") != 0) kept.append(text, start, end - start);
    start = end;
  }
  return kept;
}

class FormsAgreeTest : public ::testing::Test {
 protected:
  // Builds five mail folders. The 60 spam and 80 ham used for creation are the totals the stats
  // check later expects.
  void SetUp() override {
    for (const char* folder : {"spam", "ham", "spam2", "ham2", "test"})
      testing::MakeFolder(dir_.File(folder));
    testing::WriteSyntheticMail(dir_.File("spam"), testing::MailKind::kSpam, 60, 1, "s");
    testing::WriteSyntheticMail(dir_.File("ham"), testing::MailKind::kHam, 80, 2, "h");
    testing::WriteSyntheticMail(dir_.File("spam2"), testing::MailKind::kSpam, 20, 3, "t");
    testing::WriteSyntheticMail(dir_.File("ham2"), testing::MailKind::kHam, 20, 4, "u");
    testing::WriteSyntheticMail(dir_.File("test"), testing::MailKind::kSpam, 15, 5, "x");
    testing::WriteSyntheticMail(dir_.File("test"), testing::MailKind::kHam, 15, 6, "y");
    // Both forms train under the same registry setting, a Bayesian Minimum Token Count of 3.
    registry_.Write(
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_"
        "MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]\r\n"
        "\"Bayesian Minimum Token Count\"=dword:00000003\r\n");
  }

  // Fails the test if dump does not exit 0, and returns the dump text for comparison across forms.
  std::string Dump(const std::string& dictionary) const {
    const ProgramRun run = RunProgram(RURIZUVOD_DICT_EXE, {"dump", dictionary});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.out;
  }

  ProgramRun Utility(const std::vector<std::string>& args) const { return testing::RunRurizuvod(args); }

  testing::ScopedRegistry registry_;
  TempDir dir_;
};

// Each step runs once on the text form and once on the store, with "DICT" replaced by that
// dictionary. Their masked outputs, dumps and -v reports must then match. Agreement is thus
// checked after create, then after merge, then after prune, each building on the last.
TEST_F(FormsAgreeTest, TheSameTrainingGivesTheSameDictionaryAndVerdicts) {
  const std::string text = dir_.File("dictionary.tab");
  const std::string store = "lmdb:" + dir_.File("store");
  const struct {
    const char* step;
    std::vector<std::string> args;  // "DICT" stands for the dictionary
  } steps[] = {
      {"create", {"-c", "DICT", dir_.File("spam"), dir_.File("ham")}},
      {"merge", {"-m", "DICT", dir_.File("spam2"), dir_.File("ham2")}},
      {"prune", {"-p", "DICT"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    // Index 0 holds the text form's output, index 1 the store's.
    std::string outputs[2];
    int index = 0;
    for (const std::string& dictionary : {text, store}) {
      std::vector<std::string> args = step.args;
      for (std::string& arg : args) {
        if (arg == "DICT") arg = dictionary;
      }
      const ProgramRun run = Utility(args);
      EXPECT_EQ(run.err, "");
      outputs[index++] = Comparable(run.out, dictionary);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    const std::string dump = Dump(text);
    // A dump of over 100 bytes shows the dictionary is not empty, so the equal dumps that follow
    // are not trivially equal.
    EXPECT_GT(dump.size(), 100u);
    EXPECT_EQ(dump, Dump(store));
    const ProgramRun verifyText = Utility({"-v", text, dir_.File("test")});
    const ProgramRun verifyStore = Utility({"-v", store, dir_.File("test")});
    EXPECT_EQ(Comparable(verifyText.out, text), Comparable(verifyStore.out, store));
  }
  // No lock file is left beside a store form's folder.
  EXPECT_FALSE(testing::FileExists(dir_.File("store.lock")));
  // Scoring a single message gives the same record, the explanation the same SP.
  const std::string message = dir_.File("test/x003.eml");
  const ProgramRun scoreText = Utility({"-s", text, message});
  const ProgramRun scoreStore = Utility({"-s", store, message});
  EXPECT_EQ(Comparable(scoreText.out, text), Comparable(scoreStore.out, store));
  std::smatch sp;
  // Takes the SP value from the store's -s record. explain must begin with "SP: " and that same
  // value; rfind at 0 tests for a prefix.
  ASSERT_TRUE(std::regex_search(scoreStore.out, sp, std::regex("<SP>([^<]*)</SP>")));
  const ProgramRun explained = RunProgram(RURIZUVOD_DICT_EXE, {"explain", store, message});
  EXPECT_EQ(explained.exitStatus, 0) << explained.err;
  EXPECT_EQ(explained.out.rfind("SP: " + sp[1].str() + " (", 0), 0u) << explained.out;
}

// The copies chain text to lmdb:a, then to LMDB:b (the form's prefix in capitals), then back to a
// text file. Each copy must dump the same as the original training.
TEST_F(FormsAgreeTest, CopiesGoFromEveryFormToEveryForm) {
  const std::string text = dir_.File("dictionary.tab");
  ASSERT_EQ(Utility({"-c", text, dir_.File("spam"), dir_.File("ham")}).err, "");
  const std::string original = Dump(text);
  const std::string xml = dir_.File("copy.xml");
  const struct {
    std::string from;
    std::string to;
  } copies[] = {
      {text, "lmdb:" + dir_.File("a")},
      {"lmdb:" + dir_.File("a"), "LMDB:" + dir_.File("b")},
      {"lmdb:" + dir_.File("b"), dir_.File("back.tab")},
  };
  for (const auto& copy : copies) {
    SCOPED_TRACE(copy.to);
    const ProgramRun run = RunProgram(RURIZUVOD_DICT_EXE, {"copy", copy.from, copy.to});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(Dump(copy.to), original);
  }
  // The XML form keeps its own rules: what it reads back is what it holds.
  ASSERT_EQ(RunProgram(RURIZUVOD_DICT_EXE, {"copy", "lmdb:" + dir_.File("b"), xml}).exitStatus, 0);
  // The XML copy is compared with its own dump, not the original, because the XML form keeps its
  // own rules.
  ASSERT_EQ(RunProgram(RURIZUVOD_DICT_EXE, {"copy", xml, "lmdb:" + dir_.File("c")}).exitStatus, 0);
  EXPECT_EQ(Dump("lmdb:" + dir_.File("c")), Dump(xml));

  // The 60 spam and 80 ham are SetUp's creation counts, carried through the copy from the text
  // form.
  const ProgramRun stats = RunProgram(RURIZUVOD_DICT_EXE, {"stats", "lmdb:" + dir_.File("a")});
  EXPECT_EQ(stats.exitStatus, 0);
  EXPECT_NE(stats.out.find("form: lmdb\n"), std::string::npos);
  EXPECT_NE(stats.out.find("spam messages: 60\nham messages: 80\n"), std::string::npos);
  EXPECT_NE(stats.out.find("tokenizer: not recorded"), std::string::npos);  // the text form records none

  // Compacting the store leaves its contents unchanged, so its dump still equals the original.
  const ProgramRun compact = RunProgram(RURIZUVOD_DICT_EXE, {"compact", "lmdb:" + dir_.File("a")});
  EXPECT_EQ(compact.exitStatus, 0) << compact.err;
  EXPECT_EQ(Dump("lmdb:" + dir_.File("a")), original);
  // Exit 1 is for a dictionary that cannot be read or written (a text form given to compact, a
  // missing source, an http destination). Exit 2 is for a wrong command line. Every refusal writes
  // only to standard error.
  const struct {
    std::vector<std::string> args;
    int exitStatus;
  } refused[] = {
      {{"compact", text}, 1},
      {{"dump", "lmdb:" + dir_.File("missing")}, 1},
      {{"copy", dir_.File("missing.tab"), "lmdb:" + dir_.File("d")}, 1},
      {{"copy", text, "http://127.0.0.1:1/d.xml"}, 1},
      {{"dump"}, 2},
      {{"frobnicate", text}, 2},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args[0]);
    const ProgramRun run = RunProgram(RURIZUVOD_DICT_EXE, c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_NE(run.err, "");
    EXPECT_EQ(run.out, "");
  }
  // The refused copy into lmdb:d left no folder behind.
  EXPECT_FALSE(testing::FileExists(dir_.File("d")));
}

}  // namespace
}  // namespace rurizuvod
