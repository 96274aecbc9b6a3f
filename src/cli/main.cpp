// rurizuvod: training and test utility for the Bayesian spam filter.
#include "cli/dispatcher.h"
#include "platform/output/console.h"

int main(int argc, char** argv) {
  rurizuvod::IgnoreBrokenPipe();
  int status = rurizuvod::RunCommandLine(argc, argv);
  rurizuvod::ConsoleFlush();
  return status;
}
