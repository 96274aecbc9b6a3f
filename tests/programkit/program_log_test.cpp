// A program's lines on standard error: "identity: text", one line each, a
// long one cut and still ended.
#include "programkit/program_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"

namespace rurizuvod::programkit {
namespace {

// Standard error goes to a file while it lives; Take gives what was written.
class StandardErrorFile {
 public:
  StandardErrorFile() : saved_(::dup(STDERR_FILENO)), path_(dir_.File("err")) {
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  ~StandardErrorFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StandardErrorFile(const StandardErrorFile&) = delete;
  StandardErrorFile& operator=(const StandardErrorFile&) = delete;

  std::string Take() const { return testing::ReadFile(path_); }

 private:
  testing::TempDir dir_;
  int saved_;
  std::string path_;
};

TEST(ProgramLog, SaysEachLineAfterTheIdentity) {
  OpenProgramLog("tester", LOG_USER, StandardErrorUse::kOnly);
  const std::string longText(3000, 'x');
  std::string said;
  {
    StandardErrorFile err;
    Say(LOG_INFO, "listening on %s", "unix:/run/m.sock");
    SayWhyItStops(LOG_ERR, "cannot start: %d", 7);
    Say(LOG_ERR, "%s", longText.c_str());
    said = err.Take();
  }
  const std::string cut = "tester: " + longText.substr(0, 2047) + "\n";
  EXPECT_EQ(said, "tester: listening on unix:/run/m.sock\ntester: cannot start: 7\n" + cut);
}

// A line quoting outside text (an address, a file name, the engine's
// reason) never hands the terminal or the journal a control character.
TEST(ProgramLog, EscapesTheControlCharactersOfALine) {
  OpenProgramLog("tester", LOG_USER, StandardErrorUse::kOnly);
  std::string said;
  {
    StandardErrorFile err;
    Say(LOG_ERR, "cannot score %s: %s", "m\x1b]0;title\x07.eml",
        "bad\r\nforged line \xc2\x9b"
        "2J");
    SayWhyItStops(LOG_ERR, "stopped: %s", "\x1b[2J");
    said = err.Take();
  }
  EXPECT_EQ(said,
            "tester: cannot score m\\x1b]0;title\\x07.eml: bad\\x0d\\x0aforged line \\u009b2J\n"
            "tester: stopped: \\x1b[2J\n");
}

// Where lines go: standard error for a tool, for a daemon only without a
// system log, in the foreground unless standard error is the journal that the
// system log feeds too (one line, not two, in a systemd service's journal).
TEST(ProgramLog, DecidesWhereLinesGo) {
  using enum StandardErrorUse;
  const struct {
    StandardErrorUse use;
    bool systemLog;
    bool journal;
    bool standardError;
  } cases[] = {
      {kOnly, true, true, true},
      {kOnly, false, false, true},
      {kAlways, true, false, true},
      {kAlways, false, false, true},
      {kAlways, false, true, true},
      {kAlways, true, true, false},
      {kWhenNoSystemLog, true, false, false},
      {kWhenNoSystemLog, false, false, true},
      {kWhenNoSystemLog, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.use) * 4 + c.systemLog * 2 + c.journal);
    EXPECT_EQ(WritesStandardError(c.use, c.systemLog, c.journal), c.standardError);
  }
}

TEST(ProgramLog, KnowsTheJournalByItsStream) {
  StandardErrorFile err;
  struct stat status {};
  ASSERT_EQ(::fstat(STDERR_FILENO, &status), 0);
  const std::string stream = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
  EXPECT_TRUE(StandardErrorIsJournal());
  ::setenv("JOURNAL_STREAM",
           (std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1)).c_str(), 1);
  EXPECT_FALSE(StandardErrorIsJournal());
  ::setenv("JOURNAL_STREAM", "journal", 1);
  EXPECT_FALSE(StandardErrorIsJournal());
  ::unsetenv("JOURNAL_STREAM");
  EXPECT_FALSE(StandardErrorIsJournal());
}

}  // namespace
}  // namespace rurizuvod::programkit
