// rurizuvod-pipe run as a mail system runs it: a message on standard input,
// the stamped message (or the exit status) checked on standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/command_line_cases.h"
#include "support/redis_test_server.h"
#include "support/test_support.h"

namespace rurizuvod::testing {
namespace {

// Where the program's standard output goes.
enum class Output { kFile, kClosed, kBrokenPipe, kFull };

struct PipeRun {
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;       // the signal that ended it
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // its largest resident set
};

struct PipeStart {
  Output output = Output::kFile;
  std::string tmpdir;
  std::size_t addressSpaceLimit = 0;  // RLIMIT_AS of the child when not 0
};

// Starts rurizuvod-pipe with standard input read from `inputFd`; standard
// error goes to `errPath`, standard output as `start.output` says (to
// `outPath` for a file).
pid_t StartPipe(const std::vector<std::string>& args, int inputFd, const PipeStart& start,
                const std::string& outPath, const std::string& errPath, int brokenPipeEnd) {
  pid_t child = ::fork();
  if (child != 0) return child;
  ::dup2(inputFd, STDIN_FILENO);
  ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
  switch (start.output) {
    case Output::kFile:
      ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
      break;
    case Output::kClosed:
      ::close(STDOUT_FILENO);
      break;
    case Output::kBrokenPipe:
      ::dup2(brokenPipeEnd, STDOUT_FILENO);
      break;
    case Output::kFull:
      ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO);
      break;
  }
  if (!start.tmpdir.empty()) ::setenv("TMPDIR", start.tmpdir.c_str(), 1);
  if (start.addressSpaceLimit != 0) {
    const rlimit cap{start.addressSpaceLimit, start.addressSpaceLimit};
    ::setrlimit(RLIMIT_AS, &cap);
  }
  std::vector<std::string> copies(args);
  std::string program = RURIZUVOD_PIPE_EXE;
  std::vector<char*> argv{program.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// Waits for the child; fills in how it ended.
void WaitForPipe(pid_t child, PipeRun* run) {
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  run->exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run->peakKilobytes = usage.ru_maxrss;
}

// Runs rurizuvod-pipe with standard input read from `inputPath`.
PipeRun RunPipe(const std::vector<std::string>& args, const std::string& inputPath,
                const PipeStart& start = {}) {
  TempDir scratch;
  const std::string outPath = scratch.File("out");
  const std::string errPath = scratch.File("err");
  int brokenPipe[2] = {-1, -1};
  if (start.output == Output::kBrokenPipe) {
    EXPECT_EQ(::pipe(brokenPipe), 0);
    ::close(brokenPipe[0]);  // nobody will ever read
  }
  const int input = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  const pid_t child = StartPipe(args, input, start, outPath, errPath, brokenPipe[1]);
  ::close(input);
  if (brokenPipe[1] >= 0) ::close(brokenPipe[1]);
  PipeRun run;
  WaitForPipe(child, &run);
  if (start.output == Output::kFile) run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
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
      {"forged with blanks before the colon",
       "X-QV-Bayesian : 0.0\r\nFrom: a@example.org\r\nx-qv-bayesian\t:\r\n 1.0\r\n\r\nbody\r\n",
       "From: a@example.org\r\nX-QV-Bayesian: {SP}\r\n\r\nbody\r\n"},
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
      EXPECT_EQ(run.err, "");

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
    EXPECT_EQ(run.err.rfind("rurizuvod-pipe: cannot score the message: ", 0), 0u) << run.err;
    EXPECT_TRUE(run.err.ends_with("; it passes unchanged\n")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    PipeRun scoreOnly = RunPipe({"-t", "-d", dictionary}, input);
    EXPECT_EQ(scoreOnly.exitStatus, 1);
    EXPECT_EQ(scoreOnly.out, "");
    EXPECT_EQ(scoreOnly.err.rfind("rurizuvod-pipe: cannot score the message: ", 0), 0u) << scoreOnly.err;
  }
}

// Every dictionary the engine reads through is scored with, also one that
// holds no token or whose first line is no header.
TEST_F(PipeTest, ScoresWithEveryDictionaryTheEngineReadsThrough) {
  const std::string input = Input("Subject: casino bonus prize\n\nClaim now\n");
  const struct {
    const char* name;
    const char* text;
    const char* said;  // the line on standard error after "rurizuvod-pipe: dictionary <path>: "
  } cases[] = {
      {"empty.tab", "", "empty, 0 tokens\n"},
      {"header.tab", "Token\t3\t4\r\n", "empty, 0 tokens\n"},
      {"noheader.tab", "casino\t9\t0\nprize\t5\t1\n",
       "unparsable, read anyway (the first line is not a Token<TAB>spam<TAB>ham header), 1 tokens\n"},
      {"entries.xml", "<ELEMENTS><ENTRIES W=\"4\" B=\"3\"/></ELEMENTS>", "empty, 0 tokens\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dictionary = dir_.File(c.name);
    WriteFile(dictionary, c.text);
    PipeRun run = RunPipe({"-t", "-d", dictionary}, input);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, ScoreWithTool(dictionary, input) + "\n");
    EXPECT_EQ(run.err, "rurizuvod-pipe: dictionary " + dictionary + ": " + c.said);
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
    PipeRun run =
        RunPipe({"-d", textDictionary_}, c.unreadableInput ? dir_.path() : message, {c.output, "", 0});
    EXPECT_EQ(run.exitStatus, 75);
    EXPECT_EQ(run.out, "");
  }
}

// Help and version on standard output (0); a wrong command line leaves the
// message unwritten with the reason and the usage on standard error (75: the
// mail system keeps the message).
TEST_F(PipeTest, OptionsAndUsage) {
  const std::string usage = "Usage: rurizuvod-pipe";
  ExpectCommandLineAnswers(
      RURIZUVOD_PIPE_EXE,
      {
          {{"-h"}, 0, usage, ""},
          {{"--help"}, 0, usage, ""},
          {{"--version"}, 0, "rurizuvod-pipe 3.", ""},
          {{"-x"}, 75, "", "rurizuvod-pipe: unknown option -x\n" + usage},
          {{"--bogus"}, 75, "", "rurizuvod-pipe: unknown option --bogus\n" + usage},
          {{"-d"}, 75, "", "rurizuvod-pipe: option -d needs a value\n" + usage},
          {{"--dictionary"}, 75, "", "rurizuvod-pipe: option --dictionary needs a value\n"},
          {{"-t", "stray"}, 75, "", "rurizuvod-pipe: unexpected argument stray\n" + usage},
          {{"--score-only=1"}, 75, "", "rurizuvod-pipe: option --score-only takes no value\n"},
      },
      "Subject: x\n\nbody\n");
}

// Every spelling of an option gives what its short spelling gives.
TEST_F(PipeTest, OptionSpellingsAgree) {
  const std::string& d = textDictionary_;
  const std::vector<std::string> spellings[][4] = {
      {{"-d", d}, {"-d" + d}, {"--dictionary", d}, {"--dictionary=" + d}},
      {{"-t", "-d", d},
       {"-td" + d},
       {"--score-only", "--dictionary", d},
       {"--dictionary=" + d, "--score-only"}},
  };
  const std::string input = Input("From: a@example.org\nSubject: casino bonus\n\nClaim your prize now\n");
  for (const auto& row : spellings) {
    const PipeRun expected = RunPipe(row[0], input);
    ASSERT_EQ(expected.exitStatus, 0) << expected.err;
    ASSERT_NE(expected.out, "");
    for (const std::vector<std::string>& args : row) {
      SCOPED_TRACE(args[0]);
      const PipeRun run = RunPipe(args, input);
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(run.out, expected.out);
    }
  }
}

// The spooled copy of the message lives in TMPDIR only while the program
// runs.
TEST_F(PipeTest, LeavesNoSpoolFileBehind) {
  TempDir spool;
  PipeRun run =
      RunPipe({"-d", textDictionary_}, Input("Subject: x\n\nbody\n"), {Output::kFile, spool.path(), 0});
  EXPECT_EQ(run.exitStatus, 0);
  PipeRun failed =
      RunPipe({"-d", textDictionary_}, Input("Subject: x\n\nbody\n"), {Output::kFull, spool.path(), 0});
  EXPECT_EQ(failed.exitStatus, 75);
  EXPECT_EQ(::rmdir(spool.path().c_str()), 0) << "spool folder not empty";
  MakeFolder(spool.path());
}

// Stopped while it waits for more of an endless message, past what it holds
// in memory: no copy of what it read stays in TMPDIR, whichever signal stops
// it.
TEST_F(PipeTest, LeavesNoCopyWhenStopped) {
  for (const int stop : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(stop);
    TempDir spool;
    TempDir scratch;
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const pid_t child = StartPipe({"-d", textDictionary_}, input[0], {Output::kFile, spool.path(), 0},
                                  scratch.File("out"), scratch.File("err"), -1);
    ::close(input[0]);
    const std::string start = "Subject: endless\r\n\r\n" + std::string(1536 * 1024, 'x');
    for (std::size_t at = 0; at < start.size();) {
      const ssize_t n = ::write(input[1], start.data() + at, start.size() - at);
      ASSERT_GT(n, 0);
      at += static_cast<std::size_t>(n);
    }
    // Wait until the program holds its copy in TMPDIR.
    bool holding = false;
    for (int i = 0; i < 400 && !holding; ++i) {
      for (const std::string& fd : FolderNames("/proc/" + std::to_string(child) + "/fd")) {
        char target[4096];
        const std::string link = "/proc/" + std::to_string(child) + "/fd/" + fd;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind(spool.path() + "/", 0) == 0) {
          holding = true;
        }
      }
      if (!holding) ::usleep(10000);
    }
    EXPECT_TRUE(holding);
    ::kill(child, stop);
    PipeRun run;
    WaitForPipe(child, &run);
    ::close(input[1]);
    EXPECT_EQ(run.signal, stop);
    EXPECT_EQ(FolderNames(spool.path()), std::vector<std::string>{});
  }
}

// However long a line, the program holds a few blocks of it at a time. (The
// test holds no large text itself: a child's peak counts what it shared
// with the test before its exec.)
TEST_F(PipeTest, MemoryStaysBoundedForAnyLineLength) {
  constexpr std::size_t kMegabytes = 48;
  const struct {
    const char* name;
    const char* before;
    const char* after;
    const char* ending;  // what the output ends with
  } cases[] = {
      {"one header line, no line end", "Subject: ", "", "c\nX-QV-Bayesian: {SP}\n"},
      {"one header line, then the body", "Subject: ", "\r\n\r\nbody\r\n",
       "c\r\nX-QV-Bayesian: {SP}\r\n\r\nbody\r\n"},
      {"one body line", "Subject: s\n\n", "", "cccc"},
  };
  TempDir scratch;
  auto run = [&](const std::string& input) {
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    PipeRun ran;
    WaitForPipe(StartPipe({"-d", textDictionary_}, in, {Output::kFile, "", 0}, scratch.File("out"),
                          scratch.File("err"), -1),
                &ran);
    ::close(in);
    return ran;
  };
  const PipeRun small = run(Input("Subject: s\n\nbody\n"));
  ASSERT_EQ(small.exitStatus, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = dir_.File("long.eml");
    {
      const int out = ::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const std::string megabyte(1024 * 1024, 'c');
      ASSERT_EQ(::write(out, c.before, std::strlen(c.before)), static_cast<ssize_t>(std::strlen(c.before)));
      for (std::size_t i = 0; i < kMegabytes; ++i) {
        ASSERT_EQ(::write(out, megabyte.data(), megabyte.size()), static_cast<ssize_t>(megabyte.size()));
      }
      ASSERT_EQ(::write(out, c.after, std::strlen(c.after)), static_cast<ssize_t>(std::strlen(c.after)));
      ::close(out);
    }
    const PipeRun ran = run(input);
    ASSERT_EQ(ran.exitStatus, 0);
    const std::string ending = Replace(c.ending, "{SP}", ScoreWithTool(textDictionary_, input));
    char tail[256];
    const int out = ::open(scratch.File("out").c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = ::lseek(out, 0, SEEK_END);
    const ssize_t got = ::pread(out, tail, ending.size(), size - static_cast<off_t>(ending.size()));
    ::close(out);
    EXPECT_EQ(std::string(tail, got > 0 ? static_cast<std::size_t>(got) : 0), ending);
    EXPECT_GT(size, static_cast<off_t>(kMegabytes * 1024 * 1024));
    EXPECT_LT(ran.peakKilobytes - small.peakKilobytes, 16 * 1024) << "KiB more than for a small message";
  }
}

// Under any address-space cap the program never aborts: it writes the
// message out (stamped, or unchanged with a line on standard error), or gives
// 75 so the mail system keeps it.
TEST_F(PipeTest, RunsOutOfMemoryWithoutAborting) {
  if (testing::kSanitizedBuild)
    GTEST_SKIP() << "sanitizer shadow memory does not fit under an address-space cap";
  std::string rows = "Token\t400\t400\r\n";
  for (uint32_t i = 0; i < 40000; ++i)
    rows += ScrambledToken(i) + "\t" + std::to_string(i % 7 + 1) + "\t3\r\n";
  const std::string dictionary = dir_.File("rows.tab");
  WriteFile(dictionary, rows);
  const std::string message = "From: a@example.org\r\nSubject: casino\r\n\r\n" + LargeBody();
  const std::string input = Input(message);
  const std::string stamped = RunPipe({"-d", dictionary}, input).out;
  // The smallest cap under which the program gets as far as its usage text
  // with a dictionary path taken in: below it the loader, or the C++ runtime
  // that could not set aside room for an exception, gives up before any code
  // of the program could help it.
  std::size_t startingCap = 0;
  for (std::size_t cap = 2 * 1024 * 1024; cap < 256 * 1024 * 1024 && startingCap == 0; cap += 128 * 1024) {
    if (RunPipe({"-d", dictionary, "-h"}, input, {Output::kFile, "", cap}).exitStatus == 0) startingCap = cap;
  }
  ASSERT_NE(startingCap, 0u);
  int written = 0;
  for (std::size_t cap = startingCap; cap < startingCap + 48 * 1024 * 1024; cap += 512 * 1024) {
    SCOPED_TRACE(cap);
    const PipeRun run = RunPipe({"-d", dictionary}, input, {Output::kFile, "", cap});
    ASSERT_EQ(run.signal, 0) << run.err;
    ASSERT_TRUE(run.exitStatus == 0 || run.exitStatus == 75) << run.exitStatus << run.err;
    if (run.exitStatus == 75) {
      EXPECT_EQ(run.out, "");
      continue;
    }
    ++written;
    if (run.out != stamped) {
      EXPECT_EQ(run.out, message);
      EXPECT_EQ(run.err.rfind("rurizuvod-pipe: cannot score the message: ", 0), 0u) << run.err;
    }
  }
  EXPECT_GT(written, 0);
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
