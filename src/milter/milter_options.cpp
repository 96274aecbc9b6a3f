// Parses the milter's command line; the parser never prints, so tests call it
// any number of times.
#include "milter/milter_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "programkit/dictionary_forms.h"

namespace rurizuvod::milter {
namespace {

// A whole decimal number between 0 and 100, as REJECT_SP.
std::optional<double> ParseProbability(const std::string& text) {
  // strtod on "" consumes nothing and leaves end on the terminating '\0' with a value of 0, so an
  // empty text would pass as 0 without this check.
  if (text.empty()) return std::nullopt;
  // strtod sets errno only on a range error, so it is cleared first.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Any text strtod takes whole is accepted, such as "99.5". Trailing characters, as in "90%", are
  // rejected, and so are "inf" and "nan", which strtod parses.
  if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  // Both ends are allowed: "0" and "100" are accepted, while "100.5" is refused.
  if (value < 0.0 || value > 100.0) return std::nullopt;
  return value;
}

// The third field is true exactly for the options whose given.value TakeOption reads.
constexpr programkit::OptionRule kOptions[] = {
    {"socket", 'p', true},  {"dictionary", 'd', true}, {"foreground", 'f', false},
    {"reject", 'r', true},  {"spool", 's', true},      {"pid-file", 'P', true},
    {"user", 'u', true},    {"quiet", 'q', false},     {"keep-reports", 'v', false},
    {"metrics", 'm', true},
};

// Takes one option into options; gives an error text, empty when taken.
std::string TakeOption(const programkit::GivenOption& given, MilterOptions* options) {
  // The letter decides whichever name was typed. A repeated option overwrites the earlier value,
  // so the last one counts.
  switch (given.rule->shortName) {
    case 'p':
      options->socket = given.value;
      break;
    case 'd':
      options->dictionary = given.value;
      break;
    case 'f':
      options->foreground = true;
      break;
    case 'r':
      // Even a refused value is stored here, as nullopt, but the error it causes ends the parse.
      options->rejectAt = ParseProbability(given.value);
      if (!options->rejectAt) return "REJECT_SP must be a number from 0 to 100: " + given.value;
      break;
    case 's':
      options->spoolFolder = given.value;
      break;
    case 'P':
      options->pidFile = given.value;
      break;
    case 'u':
      options->user = given.value;
      break;
    case 'q':
      options->quiet = true;
      break;
    case 'v':
      options->keepReports = true;
      break;
    case 'm':
      options->metricsFile = given.value;
      break;
  }
  return "";
}

}  // namespace

// rfind with position 0 is a prefix test. Both prefixes are needed because "inet6:" differs from
// "inet:" at its fifth character; "unix:" and anything else give false.
bool IsTcpSocket(const std::string& socket) {
  return socket.rfind("inet:", 0) == 0 || socket.rfind("inet6:", 0) == 0;
}

const char* MilterUsage() {
  return "usage: rurizuvod-milter -p SOCKET -d DICTIONARY [-f] [-r REJECT_SP] [-s SPOOLDIR]\n"
         "                        [-P PIDFILE] [-u USER] [-q] [-v] [-m METRICS]\n"
         "       rurizuvod-milter -h | --version\n"
         "  -p, --socket SOCKET      inet:PORT@HOST, inet6:PORT@HOST or unix:PATH\n"
         "  -d, --dictionary DICTIONARY\n"
         "                           the dictionary every message is scored against\n"
         "  -f, --foreground         stay in the foreground; every log line also goes\n"
         "                           to standard error\n"
         "  -r, --reject REJECT_SP   reply 550 5.7.1 when the spam probability is at\n"
         "                           least REJECT_SP\n"
         "  -s, --spool SPOOLDIR     spool folder (default /var/spool/rurizuvod)\n"
         "  -P, --pid-file PIDFILE   write the daemon's process id here\n"
         "  -u, --user USER          run as USER once the socket is open\n"
         "  -q, --quiet              no syslog line for each message tagged or rejected\n"
         "  -v, --keep-reports       keep the engine's report lines on standard output\n"
         "  -m, --metrics METRICS    write the counts to the file METRICS every 5 s\n"
         "                           (Prometheus text format)\n"
         "  -h, --help               print this text\n"
         "      --version            print the program's version\n" RURIZUVOD_DICTIONARY_FORMS
         "Without /dev/log, log lines go to standard error.\n";
}

ParsedOptions ParseMilterOptions(const std::vector<std::string>& arguments) {
  // ReadCommandLine may already have set an error, such as an unknown option or a missing value.
  ParsedOptions parsed{{}, programkit::ReadCommandLine(kOptions, arguments)};
  std::string& error = parsed.line.error;
  for (const programkit::GivenOption& given : parsed.line.options) {
    // Options are taken only until the first error. With "-r 200 -p x", the -r fails and -p is
    // never stored.
    if (error.empty()) error = TakeOption(given, &parsed.options);
  }
  // -h or --version returns before the checks for required options, so "-h" on its own is
  // accepted.
  if (!error.empty() || parsed.line.help || parsed.line.version) return parsed;
  const MilterOptions& options = parsed.options;
  // Only the first problem is reported: with neither -p nor -d the error is "missing -p SOCKET".
  if (!parsed.line.operands.empty())
    error = "unexpected argument " + parsed.line.operands.front();
  else if (options.socket.empty())
    error = "missing -p SOCKET";
  else if (options.dictionary.empty())
    error = "missing -d DICTIONARY";
  return parsed;
}

}  // namespace rurizuvod::milter
