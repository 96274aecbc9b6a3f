// The administrator tools never hand a terminal the control bytes of the
// mail they read: explain's report (both tokenizers, both lengths), dump on
// a terminal (a pipe still gets the text form byte for byte), and
// rurizuvod-learn's lines about a file whose name holds them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/printable_text.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::ProgramRun;
using testing::RunProgram;
using testing::TempDir;

// The same text goes into the subject and body of every spam training message and into the message
// explain reads, so these bytes reach both the dictionary's tokens and explain's report. Each \x
// escape that is followed by letters a hex escape could absorb is closed by splitting the literal,
// so that it stays one byte.
constexpr const char* kHostile =
    "\x1b]52;c;SGVsbG8=\x07 \x1b[2J\x1b]0;pwned\x07 x\x9b"
    "31m \xc2\x9b"
    "31m \xe2\x80\xae"
    "evil \x7f";

// Standard output on a terminal (a pseudo-terminal the test reads), with
// standard input and error on /dev/null.
std::string RunOnTerminal(const std::string& program, const std::vector<std::string>& args) {
  // O_NOCTTY keeps the master from becoming the test's controlling terminal. grantpt and unlockpt
  // must both succeed before the slave named by ptsname can be opened.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The text returned on failure holds none of the lines the dump test looks for, so that test
  // fails rather than passes on it.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no terminal";
  const std::string slave = ::ptsname(master);
  // argv borrows the storage of program and args, which live until execv runs in the child.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int terminal = ::open(slave.c_str(), O_RDWR);
    const int null = ::open("/dev/null", O_RDWR);
    // 126 marks a failed open and 127 a failed execv.
    if (terminal < 0 || null < 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(terminal, 1);
    ::dup2(null, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  std::string out;
  char buffer[4096];
  // Reads until end of file or a real error. An EINTR read is retried, and any other failure ends
  // the loop.
  for (;;) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;  // EIO once the program closed the terminal
    }
  }
  // The child is reaped only after its output has been drained; its status is not looked at.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  return out;
}

// Every line as it reaches a terminal is its own printable form, but for the
// tabs and line ends a table or the text form puts in.
void ExpectPrintable(const std::string& text) {
  // Only lines ended by '\n' are checked, so any text after the last line end passes unchecked.
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line;
    for (const char c : text.substr(start, end - start)) {
      // For example, "a\tb\r" is reduced to "ab", which must equal PrintableText("ab").
      if (c != '\t' && c != '\r') line.push_back(c);
    }
    EXPECT_EQ(PrintableText(line), line);
  }
}

class PrintableOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four spam and four ham messages: the spam ones carry kHostile around "prize", and the ham
    // ones carry plain words only.
    for (const char* side : {"spam", "ham"}) testing::MakeFolder(dir_.File(side));
    for (int i = 0; i < 4; ++i) {
      testing::WriteFile(dir_.File("spam/" + std::to_string(i)),
                         std::string("Subject: ") + kHostile + " prize\n\nwinner " + kHostile + " prize\n");
      testing::WriteFile(dir_.File("ham/" + std::to_string(i)),
                         "Subject: agenda\n\nminutes of the meeting\n");
    }
    // The message mixes words seen in training (winner, agenda) with unseen ones (zebra, quokka)
    // and with kHostile, so explain reports known, unknown and control-byte tokens.
    testing::WriteFile(dir_.File("message.eml"), std::string("Subject: ") + kHostile +
                                                     "\n\nwinner agenda zebra quokka " + kHostile + "\n");
  }

  void UseTokenizer(int tokenizer) const {
    // The minimum token count of 1 lets tokens seen once count. The tokenizer digit is appended to
    // seven zeros, so only 0 to 9 give an eight-digit dword.
    registry_.Write(
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_"
        "MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]\r\n"
        "\"Bayesian Minimum Token Count\"=dword:00000001\r\n"
        "\"Bayesian Combining Method\"=dword:00000001\r\n"
        "\"Bayesian Tokenizer\"=dword:0000000" +
        std::to_string(tokenizer) + "\r\n");
  }

  TempDir dir_;
  testing::ScopedRegistry registry_;
};

TEST_F(PrintableOutputTest, ExplainEscapesTheMessageAndFitsEightyColumns) {
  for (const int tokenizer : {0, 1}) {
    SCOPED_TRACE(tokenizer);
    UseTokenizer(tokenizer);
    // Each tokenizer trains its own dictionary, so the second pass does not reuse the first one's
    // tokens.
    const std::string dictionary = dir_.File("dictionary" + std::to_string(tokenizer) + ".tab");
    testing::RunRurizuvod({"-c", dictionary, dir_.File("spam"), dir_.File("ham")});
    // Indexed by the bool: lines[0] counts lines without --all and lines[1] counts lines with it.
    std::size_t lines[2] = {};
    for (const bool all : {false, true}) {
      std::vector<std::string> args{"explain", dictionary, dir_.File("message.eml")};
      if (all) args.push_back("--all");
      const ProgramRun run = RunProgram(RURIZUVOD_DICT_EXE, args);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      ExpectPrintable(run.out);
      std::size_t start = 0;
      for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        // Each line is measured without its '\n', in display columns rather than bytes.
        EXPECT_LE(DisplayColumns(run.out.substr(start, end - start)), 80u);
        ++lines[all];
      }
    }
    EXPECT_GT(lines[1], lines[0]) << "--all lists more tokens";
  }
  // The file name itself holds an escape. Explain must fail with status 1 and name the file with
  // the ESC shown as the four characters backslash, x, 1, b.
  const ProgramRun unreadable =
      RunProgram(RURIZUVOD_DICT_EXE, {"explain", dir_.File("dictionary0.tab"), dir_.File("\x1b[2Jmissing")});
  EXPECT_EQ(unreadable.exitStatus, 1);
  EXPECT_NE(unreadable.err.find("\\x1b[2Jmissing"), std::string::npos) << unreadable.err;
}

TEST_F(PrintableOutputTest, DumpEscapesTokensOnATerminalOnly) {
  const std::string dictionary = dir_.File("dictionary.tab");
  // The text form is written directly: a header and two tokens holding control bytes, with CRLF
  // line ends.
  testing::WriteFile(dictionary,
                     "Token\t2\t1\r\nclear\x1b[2Jscreen\t2\t0\r\nx\x9b"
                     "31m\t1\t0\r\n");
  const ProgramRun piped = RunProgram(RURIZUVOD_DICT_EXE, {"dump", dictionary});
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(piped.out, testing::ReadFile(dictionary));  // the text form, byte for byte
  const std::string shown = RunOnTerminal(RURIZUVOD_DICT_EXE, {"dump", dictionary});
  ExpectPrintable(shown);
  // On a terminal only the token is escaped; the tab and counts stay as they are. ExpectPrintable
  // drops CRs, so line ends the terminal turns into CRLF still pass.
  EXPECT_NE(shown.find("clear\\x1b[2Jscreen\t2\t0"), std::string::npos) << shown;
  EXPECT_NE(shown.find("x\\x9b31m\t1\t0"), std::string::npos) << shown;
}

TEST_F(PrintableOutputTest, LearnEscapesTheFileNames) {
  const std::string dictionary = dir_.File("dictionary.tab");
  testing::RunRurizuvod({"-c", dictionary, dir_.File("spam"), dir_.File("ham")});
  // One readable file whose name holds an escape, and one missing file; both names must come out
  // escaped and followed by ':' in one of the two streams.
  const std::string named = dir_.File("\x1b]0;title\x07m.eml");
  testing::WriteFile(named, "Subject: hello\n\nwinner prize\n");
  for (const std::string& file : {named, dir_.File("\x1b[2Jmissing.eml")}) {
    const ProgramRun run = RunProgram(RURIZUVOD_LEARN_EXE, {"-d", dictionary, "--spam", file});
    SCOPED_TRACE(run.out + run.err);
    ExpectPrintable(run.out);
    ExpectPrintable(run.err);
    EXPECT_NE((run.out + run.err).find(PrintableText(file) + ":"), std::string::npos);
  }
}

}  // namespace
}  // namespace rurizuvod
