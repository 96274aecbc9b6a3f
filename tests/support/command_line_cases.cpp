// Running tables of command lines through a real program.
#include "support/command_line_cases.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace rurizuvod::testing {
namespace {

// An empty `beginning` means the stream must stay empty. Otherwise `rfind` searching from position
// 0 can only match at the very start, so the result is 0 exactly when `text` begins with
// `beginning`. For example, "usage:" against "usage: x" gives 0, and against "x usage:" gives
// npos.
void ExpectBeginning(const std::string& text, const std::string& beginning, const char* stream) {
  if (beginning.empty()) {
    EXPECT_EQ(text, "") << stream;
  } else {
    EXPECT_EQ(text.rfind(beginning, 0), 0u) << stream << ":\n" << text;
  }
}

}  // namespace

void ExpectCommandLineAnswers(const std::string& program, const std::vector<CommandLineCase>& cases,
                              const std::string& input) {
  for (const CommandLineCase& c : cases) {
    std::string line;
    // Each argument is wrapped in single quotes so the trace shows empty arguments and arguments
    // with spaces; {"--help", ""} becomes " '--help' ''".
    for (const std::string& argument : c.arguments) line += " '" + argument + "'";
    SCOPED_TRACE(program + line);
    const ProgramRun run = RunProgram(program, c.arguments, input);
    // On a wrong exit status, standard error is printed with the failure to show what the program
    // complained about.
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    ExpectBeginning(run.out, c.out, "standard output");
    ExpectBeginning(run.err, c.err, "standard error");
  }
}

}  // namespace rurizuvod::testing
