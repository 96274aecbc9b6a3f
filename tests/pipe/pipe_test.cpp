// rurizuvod-pipe run as a mail system runs it: a message on standard input,
// the stamped message (or the exit status) checked on standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/redis_test_server.h"
#include "support/test_support.h"

namespace rurizuvod::testing {
namespace {

// Where the program's standard output goes.
enum class Output { kFile, kClosed, kBrokenPipe, kFull };

struct PipeRun {
  int exitStatus = -1;
  std::string out;
};

// Runs rurizuvod-pipe with standard input read from `inputPath`.
PipeRun RunPipe(const std::vector<std::string>& args, const std::string& inputPath,
                Output output = Output::kFile, const std::string& tmpdir = "") {
  TempDir scratch;
  const std::string outPath = scratch.File("out");
  int brokenPipe[2] = {-1, -1};
  if (output == Output::kBrokenPipe) {
    EXPECT_EQ(::pipe(brokenPipe), 0);
    ::close(brokenPipe[0]);  // nobody will ever read
  }
  pid_t child = ::fork();
  if (child == 0) {
    int in = ::open(inputPath.c_str(), O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    switch (output) {
      case Output::kFile:
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        break;
      case Output::kClosed:
        ::close(STDOUT_FILENO);
        break;
      case Output::kBrokenPipe:
        ::dup2(brokenPipe[1], STDOUT_FILENO);
        break;
      case Output::kFull:
        ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO);
        break;
    }
    if (!tmpdir.empty()) ::setenv("TMPDIR", tmpdir.c_str(), 1);
    std::vector<std::string> copies(args);
    std::string program = RURIZUVOD_PIPE_EXE;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (brokenPipe[1] >= 0) ::close(brokenPipe[1]);
  PipeRun run;
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (output == Output::kFile) run.out = ReadFile(outPath);
  return run;
}

// The SP that `rurizuvod -s` prints for a message file.
std::string ScoreWithTool(const std::string& dictionary, const std::string& message) {
  std::string out = RunRurizuvod({"-s", dictionary, message}).out;
  std::size_t open = out.find("<SP>");
  std::size_t close = out.find("</SP>");
  if (open == std::string::npos || close == std::string::npos) return "?";
  return out.substr(open + 4, close - open - 4);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A message of about two megabytes: a short header block, then body lines.
std::string LargeBody() {
  std::string body;
  for (int i = 0; body.size() < 2 * 1024 * 1024; ++i) {
    body += "line " + std::to_string(i) + " casino bonus claim your prize meeting agenda\r\n";
  }
  return body;
}

class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string examples = std::string(RURIZUVOD_SOURCE_DIR) + "/examples";
    RunRurizuvod({"-c", textDictionary_, examples + "/spam", examples + "/ham"});
    RunRurizuvod({"-c", xmlDictionary_, examples + "/spam", examples + "/ham"});
    RunRurizuvod({"-c", lmdbDictionary_, examples + "/spam", examples + "/ham"});
    ASSERT_TRUE(FileExists(textDictionary_));
    ASSERT_TRUE(FileExists(xmlDictionary_));
    ASSERT_TRUE(FileExists(dir_.File("store/data.mdb")));
  }

  std::string Input(const std::string& bytes) {
    std::string path = dir_.File("message" + std::to_string(inputs_++));
    WriteFile(path, bytes);
    return path;
  }

  ScopedRegistry registry_;
  TempDir dir_;
  std::string textDictionary_ = dir_.File("dictionary.tab");
  std::string xmlDictionary_ = dir_.File("dictionary.xml");
  std::string lmdbDictionary_ = "lmdb:" + dir_.File("store");
  int inputs_ = 0;
};

// Each message goes out with exactly one new header ("{SP}" stands for the
// SP `rurizuvod -s` gives for the same bytes) and otherwise unchanged.
TEST_F(PipeTest, PutsInOneHeaderWithTheToolsProbability) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const std::string large = LargeBody();
  const Case cases[] = {
      {"plain LF", "From: a@example.org\nSubject: casino bonus\n\nClaim your prize now\n",
       "From: a@example.org\nSubject: casino bonus\nX-QV-Bayesian: {SP}\n\nClaim your prize now\n"},
      {"CR LF", "From: a@example.org\r\nSubject: agenda\r\n\r\nThe meeting moves.\r\n",
       "From: a@example.org\r\nSubject: agenda\r\nX-QV-Bayesian: {SP}\r\n\r\nThe meeting moves.\r\n"},
      {"no header block", "\r\nOnly a body, casino bonus.\r\n",
       "X-QV-Bayesian: {SP}\r\n\r\nOnly a body, casino bonus.\r\n"},
      {"no empty line, last line unended", "Subject: prize\nFrom: b@example.org",
       "Subject: prize\nFrom: b@example.org\nX-QV-Bayesian: {SP}\n"},
      {"empty message", "", "X-QV-Bayesian: {SP}\n"},
      {"old headers removed, folded lines too",
       "X-QV-Bayesian: 1.000000\nFrom: a@example.org\nx-qv-bayesian: 2\n\tfolded\n"
       "X-QV-Bayesian-Note: kept\nSubject: s\n\nX-QV-Bayesian: in the body stays\n",
       "From: a@example.org\nX-QV-Bayesian-Note: kept\nSubject: s\nX-QV-Bayesian: {SP}\n\n"
       "X-QV-Bayesian: in the body stays\n"},
      {"2 MB", "From: a@example.org\r\nSubject: big\r\n\r\n" + large,
       "From: a@example.org\r\nSubject: big\r\nX-QV-Bayesian: {SP}\r\n\r\n" + large},
  };
  for (const std::string& dictionary : {textDictionary_, xmlDictionary_, lmdbDictionary_}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " with " + dictionary);
      std::string input = Input(c.input);
      std::string sp = ScoreWithTool(dictionary, input);
      ASSERT_NE(sp, "?");
      PipeRun run = RunPipe({"-d", dictionary}, input);
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(run.out, Replace(c.expected, "{SP}", sp));

      PipeRun scoreOnly = RunPipe({"-t", "-d", dictionary}, input);
      EXPECT_EQ(scoreOnly.exitStatus, 0);
      EXPECT_EQ(scoreOnly.out, sp + "\n");
    }
  }
}

// Without a usable dictionary nothing is scored: the message goes out as it
// came, and -t has nothing to print.
TEST_F(PipeTest, PassesUnscoredMessagesThroughUnchanged) {
  const std::string message = "From: a@example.org\r\nSubject: casino\r\n\r\nbody\r\n";
  const std::string input = Input(message);
  const std::string folder = dir_.File("folder.tab");
  MakeFolder(folder);
  const std::string cut = dir_.File("cut.xml");
  WriteFile(cut, "<ELEMENTS><ENTRIES W=\"1\"");
  MakeFolder(dir_.File("damaged"));
  WriteFile(dir_.File("damaged/data.mdb"), std::string(4096, 'x'));
  const std::string dictionaries[] = {folder,
                                      dir_.File("missing.tab"),
                                      dir_.File("missing.xml"),
                                      cut,
                                      "http://127.0.0.1:9/dictionary",
                                      std::string(1100, 'd'),
                                      "lmdb:" + dir_.File("missing"),
                                      "lmdb:" + dir_.File("damaged")};
  for (const std::string& dictionary : dictionaries) {
    SCOPED_TRACE(dictionary.substr(0, 80));
    PipeRun run = RunPipe({"-d", dictionary}, input);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, message);

    PipeRun scoreOnly = RunPipe({"-t", "-d", dictionary}, input);
    EXPECT_EQ(scoreOnly.exitStatus, 1);
    EXPECT_EQ(scoreOnly.out, "");
  }
}

// Every dictionary the engine reads through is scored with, also one that
// holds no token or whose first line is no header.
TEST_F(PipeTest, ScoresWithEveryDictionaryTheEngineReadsThrough) {
  const std::string input = Input("Subject: casino bonus prize\n\nClaim now\n");
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty.tab", ""},
      {"header.tab", "Token\t3\t4\r\n"},
      {"noheader.tab", "casino\t9\t0\nprize\t5\t1\n"},
      {"entries.xml", "<ELEMENTS><ENTRIES W=\"4\" B=\"3\"/></ELEMENTS>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dictionary = dir_.File(c.name);
    WriteFile(dictionary, c.text);
    PipeRun run = RunPipe({"-t", "-d", dictionary}, input);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, ScoreWithTool(dictionary, input) + "\n");
  }
}

// No -d: the registry's default dictionary is used.
TEST_F(PipeTest, UsesTheRegistrysDefaultDictionary) {
  registry_.Write(
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]\r\n"
      "\"Bayesian Filtering Default Dictionary\"=\"" +
      textDictionary_ + "\"\r\n");
  const std::string input = Input("Subject: casino bonus prize\n\nClaim now\n");
  PipeRun run = RunPipe({"-t"}, input);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, ScoreWithTool(textDictionary_, input) + "\n");
}

// A message that cannot be read or written out gives 75, so the mail
// system keeps it and tries again.
TEST_F(PipeTest, ReadOrWriteFailuresGiveTempFail) {
  struct Case {
    const char* name;
    bool unreadableInput;
    Output output;
  };
  const Case cases[] = {
      {"standard output closed", false, Output::kClosed},
      {"reader gone", false, Output::kBrokenPipe},
      {"output device full", false, Output::kFull},
      {"input is a folder", true, Output::kFile},
  };
  const std::string message = Input("Subject: x\n\n" + LargeBody());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeRun run = RunPipe({"-d", textDictionary_}, c.unreadableInput ? dir_.path() : message, c.output);
    EXPECT_EQ(run.exitStatus, 75);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(PipeTest, OptionsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int exitStatus;
  };
  const Case cases[] = {
      {{"-h"}, 0},
      {{"-x"}, 75},
      {{"-d"}, 75},
      {{"-t", "stray"}, 75},
  };
  const std::string input = Input("Subject: x\n\nbody\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    PipeRun run = RunPipe(c.args, input);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.out.rfind("Usage: rurizuvod-pipe", 0), 0u);
  }
}

// The spooled copy of the message lives in TMPDIR only while the program
// runs.
TEST_F(PipeTest, LeavesNoSpoolFileBehind) {
  TempDir spool;
  PipeRun run = RunPipe({"-d", textDictionary_}, Input("Subject: x\n\nbody\n"), Output::kFile, spool.path());
  EXPECT_EQ(run.exitStatus, 0);
  PipeRun failed =
      RunPipe({"-d", textDictionary_}, Input("Subject: x\n\nbody\n"), Output::kFull, spool.path());
  EXPECT_EQ(failed.exitStatus, 75);
  EXPECT_EQ(::rmdir(spool.path().c_str()), 0) << "spool folder not empty";
  MakeFolder(spool.path());
}

// Two hosts on one Redis dictionary: a pipe process on the TCP spelling
// scores with a message merged on the unix-socket spelling at once, and
// agrees with the utility; a server that is gone or does not answer lets the
// message pass unscored within the store's time limit.
TEST_F(PipeTest, ScoresFromALiveRedisDictionaryAndFailsOpenWithoutIt) {
  RedisTestServer server;
  RURIZUVOD_START_REDIS(server);
  const std::string examples = std::string(RURIZUVOD_SOURCE_DIR) + "/examples";
  const std::string tcp = server.TcpPath("?prefix=pipe");
  const std::string socket = server.UnixPath("?prefix=pipe");
  RunRurizuvod({"-c", socket, examples + "/spam", examples + "/ham"});
  const std::string text = "Subject: quantum widgets\n\nquantum widgets quantum widgets for sale\n";
  const std::string input = Input(text);
  const PipeRun before = RunPipe({"-t", "-d", tcp}, input);
  ASSERT_EQ(before.exitStatus, 0);
  EXPECT_EQ(before.out, ScoreWithTool(tcp, input) + "\n");

  // The other host learns the message as spam.
  MakeFolder(dir_.File("learn-spam"));
  WriteFile(dir_.File("learn-spam") + "/new.eml", text);
  RunRurizuvod({"-m", socket, dir_.File("learn-spam"), examples + "/ham"});
  const PipeRun after = RunPipe({"-t", "-d", tcp}, input);
  ASSERT_EQ(after.exitStatus, 0);
  EXPECT_GT(std::stod(after.out), std::stod(before.out));
  EXPECT_EQ(after.out, ScoreWithTool(socket, input) + "\n");

  registry_.Write(
      "REGEDIT4\n\n[HKEY_LOCAL_"
      "MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]\n"
      "\"Bayesian Store Timeout\"=dword:000000c8\n");
  server.Pause();  // answers nothing
  EXPECT_EQ(RunPipe({"-t", "-d", tcp}, input).exitStatus, 1);
  const PipeRun paused = RunPipe({"-d", tcp}, input);
  EXPECT_EQ(paused.exitStatus, 0);
  EXPECT_EQ(paused.out, text);
  server.Resume();
  server.Stop();  // gone
  EXPECT_EQ(RunPipe({"-t", "-d", socket}, input).exitStatus, 1);
  const PipeRun gone = RunPipe({"-d", tcp}, input);
  EXPECT_EQ(gone.exitStatus, 0);
  EXPECT_EQ(gone.out, text);
}

}  // namespace
}  // namespace rurizuvod::testing
