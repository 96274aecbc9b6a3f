// The programs' command-line reader: every spelling of an option and its
// value, operands, help and version, and each refusal.
#include "programkit/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace rurizuvod::programkit {
namespace {

// Two options have a short letter and two have only a long name (letter 0). The third field marks
// whether an option takes a value, so dictionary and threads need one while score-only and quiet
// are flags.
constexpr OptionRule kSpecs[] = {
    {"dictionary", 'd', true},
    {"score-only", 't', false},
    {"threads", 0, true},
    {"quiet", 0, false},
};

// "name=value" per option given, in order.
std::vector<std::string> Given(const CommandLine& line) {
  // A flag has an empty value, so "-t" comes out as "score-only=".
  std::vector<std::string> given;
  for (const GivenOption& option : line.options)
    given.push_back(std::string(option.rule->longName) + "=" + option.value);
  return given;
}

// The cases include a flag bundled before a value-taking letter ("-td x"), "--" ending option
// reading so a later "-d" is an operand, and a lone "-" kept as an operand. An empty value, given
// apart or after "=", counts as missing.
TEST(CommandLine, ReadsEverySpelling) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> given;
    std::vector<std::string> operands;
    const char* error;  // "" when understood
  } cases[] = {
      {{"-d", "x"}, {"dictionary=x"}, {}, ""},
      {{"-dx"}, {"dictionary=x"}, {}, ""},
      {{"--dictionary", "x"}, {"dictionary=x"}, {}, ""},
      {{"--dictionary=x"}, {"dictionary=x"}, {}, ""},
      {{"--dict=x"}, {"dictionary=x"}, {}, ""},  // a unique abbreviation
      {{"-td", "x"}, {"score-only=", "dictionary=x"}, {}, ""},
      {{"-d", "-x"}, {"dictionary=-x"}, {}, ""},  // a value may begin with "-"
      {{"--threads", "4", "--quiet"}, {"threads=4", "quiet="}, {}, ""},
      {{"a", "-t", "b", "--", "-d", "c"}, {"score-only="}, {"a", "b", "-d", "c"}, ""},
      {{"-"}, {}, {"-"}, ""},
      {{"-d"}, {}, {}, "option -d needs a value"},
      {{"--dictionary"}, {}, {}, "option --dictionary needs a value"},
      {{"-d", ""}, {}, {}, "option -d needs a value"},
      {{"--dictionary="}, {}, {}, "option --dictionary needs a value"},
      {{"--threads="}, {}, {}, "option --threads needs a value"},
      {{"-x"}, {}, {}, "unknown option -x"},
      {{"-tx"}, {}, {}, "unknown option -x"},
      {{"--bogus=1"}, {}, {}, "unknown option --bogus"},
      {{"--quiet=yes"}, {}, {}, "option --quiet takes no value"},
      {{"--help=me"}, {}, {}, "option --help takes no value"},
  };
  // The given options and operands are compared only when the line was understood, so a refusal
  // case needs only its message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const CommandLine line = ReadCommandLine(kSpecs, c.arguments);
    EXPECT_EQ(line.error, c.error);
    if (line.error.empty()) {
      EXPECT_EQ(Given(line), c.given);
      EXPECT_EQ(line.operands, c.operands);
    }
  }
}

// Help is reported even after other options, "--version" sets version without help, and the
// version text must not be empty.
TEST(CommandLine, TellsHelpAndVersion) {
  EXPECT_TRUE(ReadCommandLine(kSpecs, {"-h"}).help);
  EXPECT_TRUE(ReadCommandLine(kSpecs, {"-d", "x", "--help"}).help);
  const CommandLine version = ReadCommandLine(kSpecs, {"--version"});
  EXPECT_TRUE(version.version);
  EXPECT_FALSE(version.help);
  EXPECT_STRNE(ProgramVersion(), "");
}

// Operands and options mix the same way whatever the environment asks of
// getopt.
TEST(CommandLine, OperandsMixWithOptionsUnderPosixlyCorrect) {
  ::setenv("POSIXLY_CORRECT", "1", 1);
  // POSIXLY_CORRECT is removed right after the read, so no later test sees it. Operands on both
  // sides of the option must still be collected, in order.
  const CommandLine line = ReadCommandLine(kSpecs, {"a", "-d", "x", "b"});
  ::unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(line.error, "");
  EXPECT_EQ(Given(line), std::vector<std::string>{"dictionary=x"});
  EXPECT_EQ(line.operands, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace rurizuvod::programkit
