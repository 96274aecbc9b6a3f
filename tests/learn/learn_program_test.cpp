// rurizuvod-learn as a mail system runs it: its command line, the record's
// rules through the real program (learn, again, move, take back), the table
// forms without a record, a dictionary it cannot use, eight learners at
// once, and learners killed part-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "learn/learn_options.h"
#include "message/message_digest.h"
#include "persistence/dictionary_store.h"
#include "platform/output/console.h"
#include "support/command_line_cases.h"
#include "support/synthetic_mail.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ProgramRun;
using testing::RunProgram;
using testing::TempDir;

TEST(LearnOptionsTest, ReadsTheCommandLine) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;  // "" when understood
    TrainingSide side;
    LearnAction action;
    std::size_t files;
  } cases[] = {
      {{"-d", "lmdb:/d", "--spam", "a", "b"}, "", TrainingSide::kSpam, LearnAction::kLearn, 2},
      {{"--ham", "-d", "/d.tab"}, "", TrainingSide::kHam, LearnAction::kLearn, 0},
      {{"--dictionary=/d", "--unspam", "-"}, "", TrainingSide::kSpam, LearnAction::kUnlearn, 1},
      {{"-d", "/d", "--unham", "--", "--spam"}, "", TrainingSide::kHam, LearnAction::kUnlearn, 1},
      {{"--spam", "a"}, "no dictionary given (-d DICTIONARY)", TrainingSide::kSpam, LearnAction::kLearn, 1},
      {{"-d", "/d"},
       "give exactly one of --spam, --ham, --unspam and --unham",
       TrainingSide::kSpam,
       LearnAction::kLearn,
       0},
      {{"-d", "/d", "--spam", "--ham"},
       "give exactly one of --spam, --ham, --unspam and --unham",
       TrainingSide::kHam,
       LearnAction::kLearn,
       0},
      {{"-d"}, "option -d needs a value", TrainingSide::kSpam, LearnAction::kLearn, 0},
      {{"--dictionary"}, "option --dictionary needs a value", TrainingSide::kSpam, LearnAction::kLearn, 0},
      {{"-d", "", "--spam"}, "option -d needs a value", TrainingSide::kSpam, LearnAction::kLearn, 0},
      {{"-d", "/d", "--forget"}, "unknown option --forget", TrainingSide::kSpam, LearnAction::kLearn, 0},
      {{"-d", "/d", "-x"}, "unknown option -x", TrainingSide::kSpam, LearnAction::kLearn, 0},
      {{"--dictionary", "/d", "--ham", "a"}, "", TrainingSide::kHam, LearnAction::kLearn, 1},
      {{"-d/d", "--unspam"}, "", TrainingSide::kSpam, LearnAction::kUnlearn, 0},
      {{"a", "--spam", "-d", "/d", "b"}, "", TrainingSide::kSpam, LearnAction::kLearn, 2},
      {{"--spam=yes", "-d", "/d"},
       "option --spam takes no value",
       TrainingSide::kSpam,
       LearnAction::kLearn,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const learn::ParsedLearnOptions parsed = learn::ParseLearnOptions(c.arguments);
    EXPECT_EQ(parsed.line.error, c.error);
    if (parsed.line.error.empty()) {
      EXPECT_EQ(parsed.options.side, c.side);
      EXPECT_EQ(parsed.options.action, c.action);
      EXPECT_EQ(parsed.options.files.size(), c.files);
    }
  }
}

class LearnProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeFolder(dir_.File("spam"));
    testing::MakeFolder(dir_.File("ham"));
    testing::WriteSyntheticMail(dir_.File("spam"), testing::MailKind::kSpam, 40, 7, "s");
    testing::WriteSyntheticMail(dir_.File("ham"), testing::MailKind::kHam, 40, 8, "h");
  }

  std::string Message(const char* side, int i) const {
    char name[32];
    std::snprintf(name, sizeof name, "%s/%c%03d.eml", side, side[0], i);
    return dir_.File(name);
  }

  ProgramRun Learn(const std::string& dictionary, const char* action, const std::vector<std::string>& files,
                   const std::string& input = "") const {
    std::vector<std::string> args = {"-d", dictionary, action};
    args.insert(args.end(), files.begin(), files.end());
    return RunProgram(RURIZUVOD_LEARN_EXE, args, input);
  }

  std::string Dump(const std::string& dictionary) const {
    const ProgramRun run = RunProgram(RURIZUVOD_DICT_EXE, {"dump", dictionary});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.out;
  }

  testing::ScopedRegistry registry_;
  TempDir dir_;
};

// The real program: help and version, lines it refuses, and every spelling
// of -d reaching the same store.
TEST_F(LearnProgramTest, AnswersEveryCommandLine) {
  const std::string usage = "usage: rurizuvod-learn";
  testing::ExpectCommandLineAnswers(
      RURIZUVOD_LEARN_EXE,
      {
          {{"-h"}, 0, usage, ""},
          {{"--help"}, 0, usage, ""},
          {{"--version"}, 0, "rurizuvod-learn 3.", ""},
          {{"--spam"}, 2, "", "rurizuvod-learn: no dictionary given (-d DICTIONARY)\n" + usage},
          {{"-d", "/d.tab", "--spam", "--ham"}, 2, "", "rurizuvod-learn: give exactly one of"},
          {{"--spam", "--dictionary"}, 2, "", "rurizuvod-learn: option --dictionary needs a value\n" + usage},
          {{"-d", "/d.tab", "--forget"}, 2, "", "rurizuvod-learn: unknown option --forget\n" + usage},
      });
  const std::string store = "lmdb:" + dir_.File("store");
  const std::vector<std::string> spellings[] = {
      {"-d", store}, {"-d" + store}, {"--dictionary", store}, {"--dictionary=" + store}};
  int i = 0;
  for (std::vector<std::string> args : spellings) {
    SCOPED_TRACE(args[0]);
    const std::string message = Message("spam", i++);
    args.insert(args.end(), {"--spam", message});
    const ProgramRun run = RunProgram(RURIZUVOD_LEARN_EXE, args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, message + ": learned as spam\n");
  }
  const std::string dump = Dump(store);
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "Token\t4\t0\r");
}

TEST_F(LearnProgramTest, TheRecordDecidesWhatEachMessageDoes) {
  const std::string dictionary = "lmdb:" + dir_.File("store");
  ASSERT_EQ(Learn(dictionary, "--spam", {Message("spam", 0)}).exitStatus, 0);
  const std::string base = Dump(dictionary);
  const std::string mail = Message("ham", 1);
  const std::string bytes = testing::ReadFile(mail);
  // The same message again on standard input, relayed once more: a new
  // Received line and a filter's tag do not make it another message.
  const std::string relayed =
      "Received: from relay.example by mx.example; Mon, 1 Jan 2024 00:00:00 +0000\r\n"
      "X-QV-Bayesian: 99.000000\r\n" +
      bytes;
  const struct {
    const char* action;
    bool fromInput;
    int exitStatus;
    const char* says;
  } steps[] = {
      {"--unham", false, 1, "not learned as ham, unchanged"},
      {"--ham", false, 0, "learned as ham"},
      {"--ham", true, 1, "already learned as ham, unchanged"},
      {"--spam", true, 0, "moved from ham to spam"},
      {"--unham", false, 1, "learned as spam, not as ham, unchanged"},
      {"--unspam", false, 0, "unlearned from spam"},
      {"--unspam", true, 1, "not learned as spam, unchanged"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.action) + (step.fromInput ? " (standard input)" : ""));
    const ProgramRun run =
        step.fromInput ? Learn(dictionary, step.action, {}, relayed) : Learn(dictionary, step.action, {mail});
    EXPECT_EQ(run.exitStatus, step.exitStatus) << run.err;
    EXPECT_EQ(run.out, (step.fromInput ? std::string("-") : mail) + ": " + step.says + "\n");
    EXPECT_EQ(run.err, "");
  }
  // Learned, moved and taken back: the dictionary is as it was.
  EXPECT_EQ(Dump(dictionary), base);
}

TEST_F(LearnProgramTest, TableFormsCountEachTimeAndNeverGoBelowZero) {
  const std::string dictionary = dir_.File("dictionary.tab");
  ASSERT_EQ(Learn(dictionary, "--spam", {Message("spam", 0)}).exitStatus, 0);
  const std::string base = Dump(dictionary);
  const std::string mail = Message("ham", 2);
  EXPECT_EQ(Learn(dictionary, "--ham", {mail, mail}).exitStatus, 0);
  EXPECT_NE(Dump(dictionary).find("Token\t1\t2\r\n"), std::string::npos);
  EXPECT_EQ(Learn(dictionary, "--unham", {mail}).exitStatus, 0);
  EXPECT_EQ(Learn(dictionary, "--unham", {mail}).exitStatus, 0);
  const ProgramRun nothing = Learn(dictionary, "--unham", {mail});
  EXPECT_EQ(nothing.exitStatus, 1);
  EXPECT_EQ(nothing.out, mail + ": nothing to take back from ham, unchanged\n");
  EXPECT_EQ(Dump(dictionary), base);
  EXPECT_FALSE(testing::FileExists(dir_.File("store")));
}

TEST_F(LearnProgramTest, ADictionaryThatCannotBeUsedExitsThree) {
  testing::WriteFile(dir_.File("plain"), "not a folder");
  const struct {
    std::string dictionary;
    int exitStatus;
  } cases[] = {
      {"lmdb:" + dir_.File("plain"), 3},
      {"http://127.0.0.1:1/dictionary.xml", 3},
      {"lmdb:" + dir_.File("missing/deeper/store"), 3},
      {"redis://:s3cret-pass@127.0.0.1:1/0", 3},  // nothing listens on port 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dictionary);
    const ProgramRun run = Learn(c.dictionary, "--spam", {Message("spam", 1)});
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
  }
  // The administrator's tool never shows a password either.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"stats", "redis://:s3cret-pass@127.0.0.1:1/0"},
           {"copy", "redis://:s3cret-pass@127.0.0.1:1/0", dir_.File("copy.tab")},
           {"copy", dir_.File("missing.tab"), "redis://:s3cret-pass@127.0.0.1:1/0"},
           {"compact", "redis://:s3cret-pass@127.0.0.1:1/0"}}) {
    const ProgramRun run = RunProgram(RURIZUVOD_DICT_EXE, args);
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_EQ((run.out + run.err).find("s3cret"), std::string::npos) << run.out << run.err;
  }
  const ProgramRun usage = RunProgram(RURIZUVOD_LEARN_EXE, {"--spam"});
  EXPECT_EQ(usage.exitStatus, 2);
  EXPECT_NE(usage.err.find("usage:"), std::string::npos);
  const ProgramRun unreadable = Learn("lmdb:" + dir_.File("store"), "--spam", {dir_.File("none.eml")});
  EXPECT_EQ(unreadable.exitStatus, 1);
  EXPECT_NE(unreadable.err.find("none.eml: cannot read"), std::string::npos);
}

TEST_F(LearnProgramTest, EightLearnersAtOnceCountAsOneAfterAnother) {
  const std::string together = "lmdb:" + dir_.File("together");
  const std::string oneByOne = "lmdb:" + dir_.File("one-by-one");
  std::vector<std::vector<std::string>> shares(8);
  std::vector<std::string> all;
  for (int i = 0; i < 40; ++i) {
    // Every learner also learns two messages another one learns.
    shares[i % 8].push_back(Message("spam", i));
    shares[i % 8].push_back(Message("ham", i));
    shares[(i + 1) % 8].push_back(Message("spam", i));
    all.push_back(Message("spam", i));
  }
  std::vector<int> learners;
  for (const auto& share : shares) {
    std::vector<std::string> args = {"-d", together, "--spam"};
    args.insert(args.end(), share.begin(), share.end());
    learners.push_back(testing::StartProgram(RURIZUVOD_LEARN_EXE, args));
  }
  for (int pid : learners) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < 40; ++i) all.push_back(Message("ham", i));
  for (const std::string& file : all) ASSERT_EQ(Learn(oneByOne, "--spam", {file}).exitStatus, 0);
  const std::string dump = Dump(together);
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "Token\t80\t0\r");
  EXPECT_EQ(dump, Dump(oneByOne));
}

TEST_F(LearnProgramTest, KilledLearnersLeaveOnlyWholeMessages) {
  const std::string dictionary = "lmdb:" + dir_.File("store");
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    files.push_back(Message("spam", i));
    files.push_back(Message("ham", i));
  }
  std::mt19937 random(20240601);
  for (int round = 0; round < 3; ++round) {
    std::vector<int> learners;
    for (int i = 0; i < 4; ++i) {
      std::vector<std::string> args = {"-d", dictionary, i % 2 == 0 ? "--spam" : "--ham"};
      for (std::size_t f = i; f < files.size(); f += 4) args.push_back(files[f]);
      learners.push_back(testing::StartProgram(RURIZUVOD_LEARN_EXE, args));
    }
    // Long enough for some messages to go in, too short for all of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 150 * round + random() % 100));
    for (int pid : learners) ::kill(pid, SIGKILL);
    for (int pid : learners) ::waitpid(pid, nullptr, 0);
  }
  // The store opens; the messages its record holds are exactly what its
  // counts hold: learned again one by one into a fresh store, they give the
  // same dump.
  std::vector<std::string> spam;
  std::vector<std::string> ham;
  {
    auto dictionaryObject = std::make_unique<TokenDictionary>();
    StoreDictionaryPath(*dictionaryObject, dictionary.c_str());
    DictionaryStore& store = StoreOf(*dictionaryObject);
    ConsoleCapture quiet;
    ASSERT_TRUE(store.Open(OpenMode::kRead).ok());
    for (const std::string& file : files) {
      TrainingSide side = TrainingSide::kSpam;
      if (store.FindDigest(MessageDigest(testing::ReadFile(file)), &side) != DigestAnswer::kLearned) continue;
      (side == TrainingSide::kSpam ? spam : ham).push_back(file);
    }
    store.Close();
  }
  EXPECT_GT(spam.size() + ham.size(), 0u);
  const std::string again = "lmdb:" + dir_.File("again");
  for (const std::string& file : spam) ASSERT_EQ(Learn(again, "--spam", {file}).exitStatus, 0);
  for (const std::string& file : ham) ASSERT_EQ(Learn(again, "--ham", {file}).exitStatus, 0);
  const std::string dump = Dump(dictionary);
  EXPECT_EQ(dump.substr(0, dump.find('\n')),
            "Token\t" + std::to_string(spam.size()) + "\t" + std::to_string(ham.size()) + "\r");
  if (spam.size() + ham.size() > 0) {
    EXPECT_EQ(dump, Dump(again));
  }
  // The store still takes messages.
  EXPECT_EQ(Learn(dictionary, "--unham", {files[1]}).exitStatus,
            std::find(ham.begin(), ham.end(), files[1]) != ham.end() ? 0 : 1);
}

}  // namespace
}  // namespace rurizuvod
