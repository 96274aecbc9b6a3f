// rurizuvod-dict's command line: the parser's table, and the real program's
// answers to help, version and lines it refuses.
#include "dicttool/dict_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_line_cases.h"

namespace rurizuvod::dicttool {
namespace {

// Each case runs ParseDictOptions on a raw argument list. The subcommand, argument count and
// allTokens are checked only when the error is empty, so in refused rows those columns are never
// compared. The rows show --all or -a accepted before, inside or after the explain arguments, and
// "--" ending the options so that "-odd.tab" counts as a path.
TEST(DictOptions, ReadsSubcommandArgumentsAndAll) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;  // "" when understood
    const char* subcommand;
    std::size_t count;
    bool all;
  } cases[] = {
      {{"stats", "lmdb:/d"}, "", "stats", 1, false},
      {{"explain", "--all", "/d.tab", "/m.eml"}, "", "explain", 2, true},
      {{"-a", "explain", "/d.tab", "/m.eml"}, "", "explain", 2, true},
      {{"explain", "/d.tab", "/m.eml", "--all"}, "", "explain", 2, true},
      {{"copy", "--", "-odd.tab", "b.tab"}, "", "copy", 2, false},
      {{"dump", "--all", "/d.tab"}, "option --all goes with explain", "dump", 1, true},
      {{"stats", "-x", "/d.tab"}, "unknown option -x", "", 0, false},
      {{"stats", "--all=1", "/d.tab"}, "option --all takes no value", "", 0, false},
      {{}, "", "", 0, false},
  };
  // An empty argument list has no front() to read, so it is labelled "(none)" instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
    const ParsedDictOptions parsed = ParseDictOptions(c.arguments);
    EXPECT_EQ(parsed.line.error, c.error);
    // A refused line's options are not looked at. The dump --all row, for example, holds "dump"
    // and 1 that are never compared.
    if (parsed.line.error.empty()) {
      EXPECT_EQ(parsed.options.subcommand, c.subcommand);
      EXPECT_EQ(parsed.options.arguments.size(), c.count);
      EXPECT_EQ(parsed.options.allTokens, c.all);
    }
  }
}

// Runs the built program once per row. Each row gives the arguments, the exit status, and the
// texts looked for in standard output and standard error. Help and version answer 0 on standard
// output; every refused line answers 2 on standard error.
TEST(DictOptions, TheProgramAnswersItsCommandLine) {
  // Only the opening of the usage text, enough to tell that usage was printed.
  const std::string usage = "usage:\n  rurizuvod-dict copy";
  testing::ExpectCommandLineAnswers(
      RURIZUVOD_DICT_EXE,
      {
          {{"-h"}, 0, usage, ""},
          {{"--help"}, 0, usage, ""},
          {{"stats", "--help"}, 0, usage, ""},
          {{"--version"}, 0, "rurizuvod-dict 3.", ""},
          {{}, 2, "", "rurizuvod-dict: no subcommand given\n" + usage},
          {{"stats"}, 2, "", "rurizuvod-dict: wrong command line\n" + usage},
          {{"shrink", "/d.tab"}, 2, "", "rurizuvod-dict: wrong command line\n"},
          {{"stats", "--bogus", "/d.tab"}, 2, "", "rurizuvod-dict: unknown option --bogus\n"},
          {{"dump", "-a", "/d.tab"}, 2, "", "rurizuvod-dict: option --all goes with explain\n"},
      });
}

}  // namespace
}  // namespace rurizuvod::dicttool
