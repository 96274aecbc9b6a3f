// rurizuvod-learn as a mail system runs it: its command line, the record's
// rules through the real program (learn, again, move, take back), the table
// forms without a record, a dictionary it cannot use, eight learners at
// once, and learners killed part-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/filter_settings.h"
#include "dictionary/token_dictionary.h"
#include "learn/learn_options.h"
#include "learn/message_learning.h"
#include "message/message_source.h"
#include "message/message_tokenizer.h"
#include "persistence/dictionary_store.h"
#include "platform/files/text_file.h"
#include "platform/output/console.h"
#include "support/command_line_cases.h"
#include "support/hostile_redis_server.h"
#include "support/redis_test_server.h"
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

  // Both totals of a store together (0 when it is not there yet).
  static int LearnedMessages(const std::string& dictionary) {
    const ProgramRun run = RunProgram(RURIZUVOD_DICT_EXE, {"stats", dictionary});
    int total = 0;
    for (const char* side : {"spam messages: ", "ham messages: "}) {
      const std::size_t at = run.out.find(side);
      if (at != std::string::npos) total += std::atoi(run.out.c_str() + at + std::strlen(side));
    }
    return total;
  }

  // Whether a learner has not ended yet (it is reaped by the caller).
  static bool AnyRunning(const std::vector<int>& pids) {
    for (int pid : pids) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == 0)
        return true;
    }
    return false;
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
  // Servers that never finish an answer, or announce one no memory holds.
  testing::HostileRedisServer dripping("+", "a");
  testing::HostileRedisServer huge("$999999999999\r\n", "x");
  // Each refusal names its cause, told by the store (not read back from the
  // engine's printed lines).
  const struct {
    std::string dictionary;
    int exitStatus;
    const char* cause;
  } cases[] = {
      {"lmdb:" + dir_.File("plain"), 3, "could not be opened: Not a directory"},
      {"http://127.0.0.1:1/dictionary.xml", 3, "is an address: it cannot be written"},
      {"lmdb:" + dir_.File("missing/deeper/store"), 3, "could not be opened: No such file or directory"},
      {"redis://:s3cret-pass@127.0.0.1:1/0", 3, "could not be opened: cannot connect: "},  // nothing listens
      {dripping.Path(), 3, "could not be opened: the server did not answer in time"},
      {huge.Path(), 3,
       "could not be opened: the server's reply is larger than any answer this program asks for"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dictionary);
    const ProgramRun run = Learn(c.dictionary, "--spam", {Message("spam", 1)});
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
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
  EXPECT_EQ(unreadable.exitStatus, 2);
  EXPECT_NE(unreadable.err.find("none.eml: cannot read"), std::string::npos);
}

// A password from a file works where one in the address does; no line of a
// failure (a password file others may read, a dictionary trained with
// another tokenizer) shows the password.
TEST_F(LearnProgramTest, RedisPasswordsStayOutOfEveryLine) {
  testing::RedisTestServer server({"--requirepass", "pw-x9"});
  RURIZUVOD_START_REDIS(server);
  const std::string file = dir_.File("redis.pw");
  testing::WriteFile(file, "pw-x9\n");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  const std::string fromFile = server.TcpPath("?password-file=" + file);
  const std::string inline_ = "redis://:pw-x9@127.0.0.1:" + std::to_string(server.port());
  ProgramRun run = Learn(fromFile, "--spam", {Message("spam", 1)});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  run = Learn(inline_, "--spam", {Message("spam", 2)});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const ProgramRun stats = RunProgram(RURIZUVOD_DICT_EXE, {"stats", fromFile});
  EXPECT_NE(stats.out.find("spam messages: 2\n"), std::string::npos)
      << "one dictionary either way: " << stats.out;

  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  run = Learn(fromFile, "--spam", {Message("spam", 2)});
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_NE(run.err.find("redis.pw is readable by every user"), std::string::npos) << run.err;

  ASSERT_TRUE(server.Command({"HSET", "{rurizuvod}:0:totals", "tokenizer", "7"}, "pw-x9"));
  run = Learn(inline_, "--spam", {Message("spam", 3)});
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_NE(run.err.find("redis://:***@127.0.0.1"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\"Bayesian Tokenizer\" 7"), std::string::npos) << run.err;
  EXPECT_EQ((run.out + run.err).find("pw-x9"), std::string::npos) << run.err;
}

// Calls of the dictionary script the server (password "pw") ran so far.
long long ScriptCalls(const testing::RedisTestServer& server) {
  long long calls = 0;
  for (const char* command : {"cmdstat_evalsha", "cmdstat_eval"}) {
    const std::string line = server.Info("commandstats", command, "pw");
    const std::size_t at = line.find("calls=");
    if (at != std::string::npos) calls += std::stoll(line.substr(at + 6));
  }
  return calls;
}

// One script call per run for the dictionary's state, then per message one
// to read its record and one for the change (none when there is nothing to
// change).
TEST_F(LearnProgramTest, RedisLearningTakesOneOrTwoCallsPerMessage) {
  testing::RedisTestServer server({"--requirepass", "pw"});
  RURIZUVOD_START_REDIS(server);
  const std::string path = "redis://:pw@127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(Learn(path, "--spam", {Message("spam", 0)}).exitStatus, 0);  // the server now holds the script
  const struct {
    const char* action;
    int calls;
  } runs[] = {{"--spam", 1 + 2 * 3}, {"--spam", 1 + 3}, {"--ham", 1 + 2 * 3}, {"--unham", 1 + 2 * 3}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.action);
    const long long before = ScriptCalls(server);
    const ProgramRun learned =
        Learn(path, run.action, {Message("spam", 1), Message("spam", 2), Message("spam", 3)});
    EXPECT_LE(learned.exitStatus, 1) << learned.err;
    EXPECT_EQ(ScriptCalls(server) - before, run.calls);
  }
}

// Input that is no message is refused with exit 2 and a line on standard
// error, in every form, and nothing is counted: an empty input, a binary
// file, a folder, a FIFO (never waited on), a file that is not there. The
// messages beside it are still learned.
TEST_F(LearnProgramTest, InputThatIsNoMessageIsRefusedAndCountsNothing) {
  std::string binary(4096, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 131 + 7) % 256);
  testing::WriteFile(dir_.File("binary.bin"), binary);
  testing::WriteFile(dir_.File("empty.eml"), "");
  testing::WriteFile(dir_.File("body-only.eml"), "just some words, no header at all\n\nmore words\n");
  testing::MakeFolder(dir_.File("folder.eml"));
  ASSERT_EQ(::mkfifo(dir_.File("fifo.eml").c_str(), 0600), 0);
  const struct {
    const char* what;
    std::string file;   // "-": standard input
    std::string input;  // on standard input
    const char* said;
  } inputs[] = {
      {"empty standard input", "-", "", "standard input: empty"},
      {"binary standard input", "-", binary, "standard input: no mail message"},
      {"an empty file", dir_.File("empty.eml"), "", "empty.eml: empty"},
      {"a binary file", dir_.File("binary.bin"), "", "binary.bin: no mail message"},
      {"a text without a header", dir_.File("body-only.eml"), "", "body-only.eml: no mail message"},
      {"a folder", dir_.File("folder.eml"), "", "folder.eml: cannot read"},
      {"a FIFO", dir_.File("fifo.eml"), "", "fifo.eml: cannot read: not a regular file"},
      {"a missing file", dir_.File("none.eml"), "", "none.eml: cannot read"},
  };
  for (const std::string& dictionary :
       std::vector<std::string>{"lmdb:" + dir_.File("store"), dir_.File("dictionary.tab")}) {
    ASSERT_EQ(Learn(dictionary, "--spam", {Message("spam", 0)}).exitStatus, 0);
    const std::string before = Dump(dictionary);
    for (const auto& c : inputs) {
      SCOPED_TRACE(std::string(c.what) + " into " + dictionary);
      const ProgramRun alone = Learn(dictionary, "--spam", {c.file}, c.input);
      EXPECT_EQ(alone.exitStatus, 2);
      EXPECT_EQ(alone.out, "");
      EXPECT_NE(alone.err.find(c.said), std::string::npos) << alone.err;
      EXPECT_EQ(std::count(alone.err.begin(), alone.err.end(), '\n'), 1) << alone.err;
      EXPECT_EQ(Dump(dictionary), before);
    }
    // Beside a message: that one is learned, the exit still says one was refused.
    const ProgramRun mixed = Learn(dictionary, "--ham", {dir_.File("empty.eml"), Message("ham", 0)});
    EXPECT_EQ(mixed.exitStatus, 2);
    EXPECT_EQ(mixed.out, Message("ham", 0) + ": learned as ham\n");
    EXPECT_NE(Dump(dictionary).find("Token\t1\t1\r\n"), std::string::npos);
  }
}

// A line says a message was learned only once it is saved: a text
// dictionary that cannot be written prints none, and exits 3.
TEST_F(LearnProgramTest, NoMessageIsReportedLearnedBeforeItIsSaved) {
  for (const std::string& dictionary :
       std::vector<std::string>{dir_.File("missing/dictionary.tab"), dir_.File("missing/dictionary.xml")}) {
    SCOPED_TRACE(dictionary);
    const ProgramRun run = Learn(dictionary, "--spam", {Message("spam", 0), Message("spam", 1)});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("could not be saved"), std::string::npos) << run.err;
  }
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
    // Killed once the store holds a message more than before the round
    // (whatever the machine's speed), some time into the round.
    const int wanted = LearnedMessages(dictionary) + 1 + static_cast<int>(random() % 8);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (LearnedMessages(dictionary) < wanted && std::chrono::steady_clock::now() < deadline &&
           AnyRunning(learners))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    LoadFilterSettings();
    auto source = std::make_unique<MessageSource>();
    for (const std::string& file : files) {
      learn::MessageDigests digests;
      ASSERT_TRUE(learn::ReadLearnedMessage(*dictionaryObject, *source, file, TrainingSide::kSpam, &digests));
      ReleaseTokenList(source->tokens);
      std::string key;
      TrainingSide side = TrainingSide::kSpam;
      if (learn::FindLearned(store, digests, &key, &side) != DigestAnswer::kLearned) continue;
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

// A file system of its own, mounted for one test and unmounted after it.
class TinyFileSystem {
 public:
  TinyFileSystem(const std::string& at, const char* size) : at_(at) {
    testing::MakeFolder(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, size) == 0;
  }
  ~TinyFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// The store's file system fills up part-way through a run: the learner
// stops with exit 3 and a line that says why, every message it reported
// learned is in the store whole, and the store opens and checks clean.
TEST_F(LearnProgramTest, AFullFileSystemStopsTheLearnerWithEveryMessageWhole) {
  TinyFileSystem tiny(dir_.File("tiny"), "size=96k");
  if (!tiny.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string dictionary = "lmdb:" + dir_.File("tiny/store");
  // Messages of 300 words each that no other message has: far more than fits.
  std::vector<std::string> files;
  for (uint32_t i = 0; i < 40; ++i) {
    std::string text = "From: a@example.org\nSubject: words " + std::to_string(i) + "\n\n";
    for (uint32_t w = 0; w < 300; ++w) text += testing::ScrambledToken(i * 300 + w) + " ";
    files.push_back(dir_.File("words" + std::to_string(i) + ".eml"));
    testing::WriteFile(files.back(), text + "\n");
  }
  const ProgramRun run = Learn(dictionary, "--spam", files);
  ASSERT_EQ(run.exitStatus, 3) << run.out << run.err;
  // LMDB tells a write cut short by a full disk as an input/output error.
  EXPECT_TRUE(run.err.find(SystemErrorText(ENOSPC)) != std::string::npos ||
              run.err.find(SystemErrorText(EIO)) != std::string::npos)
      << run.err;
  const auto learned = std::count_if(files.begin(), files.end(), [&run](const std::string& file) {
    return run.out.find(file + ": learned as spam\n") != std::string::npos;
  });
  EXPECT_GT(learned, 0);
  const ProgramRun check = RunProgram(RURIZUVOD_DICT_EXE, {"check", dictionary});
  EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
  EXPECT_NE(Dump(dictionary).find("Token\t" + std::to_string(learned) + "\t0\r\n"), std::string::npos);
}

// A 100 MB message, from a file or from standard input, is learned inside
// the 256 MiB address space an IMAP server gives its filters by default: it
// is read in pieces, never held whole.
TEST_F(LearnProgramTest, MemoryPressureAHundredMegabyteMessageIsLearnedInside256MiB) {
  if (testing::kSanitizedBuild)
    GTEST_SKIP() << "sanitizer shadow memory does not fit under an address-space cap";
  std::string message = "From: a@example.org\nSubject: large\n\n";
  std::string line;
  for (uint32_t w = 0; w < 12; ++w) line += testing::ScrambledToken(w) + " ";
  line += "\n";
  while (message.size() < 100u * 1000 * 1000) message += line;
  const std::string file = dir_.File("large.eml");
  testing::WriteFile(file, message);
  const std::string cap = "--as=" + std::to_string(256u << 20);
  const struct {
    const char* how;
    std::vector<std::string> files;
    std::string input;
    const char* said;
  } runs[] = {{"a file", {file}, "", ": learned as spam\n"},
              {"standard input", {"-"}, message, ": already learned as spam, unchanged\n"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.how);
    std::vector<std::string> args = {cap, RURIZUVOD_LEARN_EXE, "-d", "lmdb:" + dir_.File("store"), "--spam"};
    args.insert(args.end(), run.files.begin(), run.files.end());
    const ProgramRun learned = RunProgram("/usr/bin/prlimit", args, run.input);
    EXPECT_EQ(learned.err, "");
    EXPECT_TRUE(learned.out.ends_with(run.said)) << learned.out;
  }
}

}  // namespace
}  // namespace rurizuvod
