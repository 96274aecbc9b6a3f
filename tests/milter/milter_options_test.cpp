// Command lines of rurizuvod-milter: what is accepted and what is refused.
#include "milter/milter_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_line_cases.h"

namespace rurizuvod::milter {
namespace {

// One row of the table: a command line handed to ParseMilterOptions and the outcome the loop below
// checks for it.
struct OptionCase {
  const char* label;
  // The arguments start at the first option, with no program name in front.
  std::vector<std::string> arguments;
  // Compared with whether the parsed error text is empty, so an accepted line must produce no
  // error at all.
  bool accepted;
  // Read only when accepted is false, so the accepted rows carry an empty string that is never
  // looked at.
  const char* errorPart;  // part of the error text when refused
};

TEST(MilterOptions, AcceptsAndRefusesCommandLines) {
  // The rows cover the missing required -p and -d, a missing or empty value, the -r range and
  // number form, and every spelling of an option. For example, "-r 90%" is refused even though
  // "-r90" is taken, so the whole value must be a number between 0 and 100.
  const OptionCase cases[] = {
      {"minimal", {"-p", "inet:8890@127.0.0.1", "-d", "/d.tab"}, true, ""},
      {"help alone", {"-h"}, true, ""},
      {"every option",
       {"-p", "unix:/run/m.sock", "-d", "http://h/d.xml", "-f", "-r", "90.5", "-s", "/sp", "-P", "/run/m.pid",
        "-u", "mail", "-q", "-v"},
       true,
       ""},
      {"no socket", {"-d", "/d.tab"}, false, "-p"},
      {"no dictionary", {"-p", "inet:1@127.0.0.1"}, false, "-d"},
      {"value missing", {"-p", "inet:1@127.0.0.1", "-d"}, false, "needs a value"},
      {"empty value", {"-p", "", "-d", "/d.tab"}, false, "needs a value"},
      {"unknown option", {"-p", "inet:1@127.0.0.1", "-d", "/d.tab", "-x"}, false, "unknown option -x"},
      {"reject not a number", {"-p", "inet:1@127.0.0.1", "-d", "/d.tab", "-r", "high"}, false, "REJECT_SP"},
      {"reject with trailing text",
       {"-p", "inet:1@127.0.0.1", "-d", "/d.tab", "-r", "90%"},
       false,
       "REJECT_SP"},
      {"reject above 100", {"-p", "inet:1@127.0.0.1", "-d", "/d.tab", "-r", "100.5"}, false, "REJECT_SP"},
      {"reject below 0", {"-p", "inet:1@127.0.0.1", "-d", "/d.tab", "-r", "-1"}, false, "REJECT_SP"},
      {"empty spool", {"-p", "inet:1@127.0.0.1", "-d", "/d.tab", "-s", ""}, false, "needs a value"},
      {"long names", {"--socket", "inet:1@127.0.0.1", "--dictionary=/d.tab", "--foreground"}, true, ""},
      {"joined values", {"-pinet:1@127.0.0.1", "-d/d.tab", "-r90"}, true, ""},
      {"version alone", {"--version"}, true, ""},
      {"stray argument",
       {"-p", "inet:1@127.0.0.1", "-d", "/d.tab", "extra"},
       false,
       "unexpected argument extra"},
      {"long value missing",
       {"-p", "inet:1@127.0.0.1", "--dictionary"},
       false,
       "option --dictionary needs a value"},
      {"flag with a value",
       {"-p", "inet:1@127.0.0.1", "-d", "/d.tab", "--quiet=yes"},
       false,
       "takes no value"},
      {"unknown long option",
       {"-p", "inet:1@127.0.0.1", "-d", "/d.tab", "--loud"},
       false,
       "unknown option --loud"},
      {"long reject checked", {"-p", "inet:1@127.0.0.1", "-d", "/d.tab", "--reject=101"}, false, "REJECT_SP"},
  };
  for (const OptionCase& c : cases) {
    // All rows run in one test, so the label tells which row failed.
    SCOPED_TRACE(c.label);
    const ParsedOptions parsed = ParseMilterOptions(c.arguments);
    EXPECT_EQ(parsed.line.error.empty(), c.accepted) << parsed.line.error;
    if (!c.accepted) {
      // A substring match, so a row names only the part that marks its fault. Both a trailing "-d"
      // and an empty "-p" value must contain "needs a value".
      EXPECT_NE(parsed.line.error.find(c.errorPart), std::string::npos) << parsed.line.error;
    }
  }
}

// Every spelling of every option gives the same options.
TEST(MilterOptions, ReadsEveryValue) {
  // The same settings in four spellings: separate short values, separate long values, long with
  // "=" plus the bundled flags "-fqv", and short options with joined values. "-v" and
  // "--keep-reports" both set keepReports.
  const std::vector<std::string> spellings[] = {
      {"-p", "unix:/run/m.sock", "-d", "/var/lib/d.xml", "-f", "-r", "90.5", "-s", "/spool", "-P",
       "/run/m.pid", "-u", "mail", "-q", "-v"},
      {"--socket", "unix:/run/m.sock", "--dictionary", "/var/lib/d.xml", "--foreground", "--reject", "90.5",
       "--spool", "/spool", "--pid-file", "/run/m.pid", "--user", "mail", "--quiet", "--keep-reports"},
      {"--socket=unix:/run/m.sock", "--dictionary=/var/lib/d.xml", "--reject=90.5", "--spool=/spool",
       "--pid-file=/run/m.pid", "--user=mail", "-fqv"},
      {"-punix:/run/m.sock", "-d/var/lib/d.xml", "-r90.5", "-s/spool", "-P/run/m.pid", "-umail", "-fqv"},
  };
  for (const std::vector<std::string>& arguments : spellings) {
    // The first argument differs in each spelling, so it names the one that failed.
    SCOPED_TRACE(arguments.front());
    const ParsedOptions parsed = ParseMilterOptions(arguments);
    // Stops here on a refused line rather than checking options that were never read.
    ASSERT_TRUE(parsed.line.error.empty()) << parsed.line.error;
    const MilterOptions& o = parsed.options;
    EXPECT_EQ(o.socket, "unix:/run/m.sock");
    EXPECT_EQ(o.dictionary, "/var/lib/d.xml");
    EXPECT_TRUE(o.foreground);
    // The optional must hold a value before it is dereferenced on the next line.
    ASSERT_TRUE(o.rejectAt.has_value());
    // The value is parsed from the text "90.5" into a double, so it is compared as a
    // floating-point number.
    EXPECT_DOUBLE_EQ(*o.rejectAt, 90.5);
    EXPECT_EQ(o.spoolFolder, "/spool");
    EXPECT_EQ(o.pidFile, "/run/m.pid");
    EXPECT_EQ(o.user, "mail");
    EXPECT_TRUE(o.keepReports);
    EXPECT_TRUE(o.quiet);
  }

  // Only the two required options are given, so every other field shows its default.
  const MilterOptions defaults = ParseMilterOptions({"-p", "inet:1@127.0.0.1", "-d", "/d.tab"}).options;
  EXPECT_FALSE(defaults.foreground);
  EXPECT_FALSE(defaults.rejectAt.has_value());  // never reject, only tag
  EXPECT_EQ(defaults.spoolFolder, "/var/spool/rurizuvod");
  EXPECT_FALSE(defaults.keepReports);
  EXPECT_FALSE(defaults.quiet);
}

// The real program: help and version before anything starts, and lines it
// refuses with the usage on standard error.
TEST(MilterOptions, TheProgramAnswersItsCommandLine) {
  // Help output and each refusal are expected to carry this prefix.
  const std::string usage = "usage: rurizuvod-milter";
  // Help and version are expected to exit with 0 and a refusal with 2. A refusal names its fault
  // after the program name and is followed by the usage, except for the missing-value row, which
  // expects only its own line.
  testing::ExpectCommandLineAnswers(
      RURIZUVOD_MILTER_EXE, {
                                {{"-h"}, 0, usage, ""},
                                {{"--help"}, 0, usage, ""},
                                {{"--version"}, 0, "rurizuvod-milter 3.", ""},
                                {{"-d", "/d.tab"}, 2, "", "rurizuvod-milter: missing -p SOCKET\n" + usage},
                                {{"--socket=inet:1@127.0.0.1", "--dictionary"},
                                 2,
                                 "",
                                 "rurizuvod-milter: option --dictionary needs a value\n"},
                                {{"-x"}, 2, "", "rurizuvod-milter: unknown option -x\n" + usage},
                            });
}

// Only the "inet:" and "inet6:" forms count as TCP; "unix:", "local:" and a bare path do not.
TEST(MilterOptions, TellsTcpSockets) {
  EXPECT_TRUE(IsTcpSocket("inet:8890@127.0.0.1"));
  EXPECT_TRUE(IsTcpSocket("inet6:8890@::1"));
  EXPECT_FALSE(IsTcpSocket("unix:/run/m.sock"));
  EXPECT_FALSE(IsTcpSocket("local:/run/m.sock"));
  EXPECT_FALSE(IsTcpSocket("/run/m.sock"));
}

}  // namespace
}  // namespace rurizuvod::milter
