// The command line of rurizuvod-pipe.
#include "pipe/pipe_options.h"

#include <unistd.h>

#include "rurizuvod/filter.h"

namespace rurizuvod::pipe {

const std::string_view kPipeUsage =
    "Usage: rurizuvod-pipe [-d DICTIONARY] [-t] < message > message\n"
    "  Writes the message from standard input to standard output with an\n"
    "  \"" FILTER_SCORE_HEADER_NAME
    ": <spam probability>\" header put in.\n"
    "  -d DICTIONARY  dictionary to score against (text or XML file, or an XML\n"
    "                 address); default: the registry's default dictionary\n"
    "  -t             print only the spam probability, not the message\n"
    "  -h             print this text\n"
    "Exit status: 0 written out; 1 (-t only) not scored; 75 not read or written.\n";

bool ParsePipeOptions(int argc, char** argv, PipeOptions* options) {
  opterr = 0;  // getopt would print to standard error; the usage text says it all
  optind = 1;
  for (int option; (option = ::getopt(argc, argv, "+d:th")) != -1;) {
    switch (option) {
      case 'd':
        options->dictionary = optarg;
        break;
      case 't':
        options->scoreOnly = true;
        break;
      case 'h':
        options->help = true;
        break;
      default:
        return false;
    }
  }
  return optind == argc;
}

}  // namespace rurizuvod::pipe
