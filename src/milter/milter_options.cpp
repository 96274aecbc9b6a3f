// Parses the milter's command line without getopt, so the parser can be
// called any number of times (tests) and never prints.
#include "milter/milter_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace rurizuvod::milter {
namespace {

// A whole decimal number between 0 and 100, as REJECT_SP.
std::optional<double> ParseProbability(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  if (value < 0.0 || value > 100.0) return std::nullopt;
  return value;
}

}  // namespace

bool IsTcpSocket(const std::string& socket) {
  return socket.rfind("inet:", 0) == 0 || socket.rfind("inet6:", 0) == 0;
}

const char* MilterUsage() {
  return "usage: rurizuvod-milter -p SOCKET -d DICTIONARY [-f] [-r REJECT_SP] [-s SPOOLDIR]\n"
         "                        [-P PIDFILE] [-u USER] [-q] [-v] [-m METRICS]\n"
         "       rurizuvod-milter -h\n"
         "  -p SOCKET      milter socket: inet:PORT@HOST, inet6:PORT@HOST or unix:PATH\n"
         "  -d DICTIONARY  text or XML dictionary, or the http(s) address of an XML one\n"
         "  -f             stay in the foreground\n"
         "  -r REJECT_SP   reply 550 5.7.1 when the spam probability is at least REJECT_SP\n"
         "  -s SPOOLDIR    spool folder (default /var/spool/rurizuvod)\n"
         "  -P PIDFILE     write the daemon's process id here\n"
         "  -u USER        run as USER once the socket is open\n"
         "  -q             no syslog line for each message tagged or rejected\n"
         "  -v             keep the engine's report lines on standard output\n"
         "  -m METRICS     write the counts to the file METRICS every 5 s (Prometheus format)\n"
         "  -h             print this text\n";
}

ParsedOptions ParseMilterOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  MilterOptions& options = parsed.options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-f") {
      options.foreground = true;
      continue;
    }
    if (argument == "-h") {
      options.help = true;
      continue;
    }
    if (argument == "-v") {
      options.keepReports = true;
      continue;
    }
    if (argument == "-q") {
      options.quiet = true;
      continue;
    }
    std::string* into = nullptr;
    if (argument == "-p")
      into = &options.socket;
    else if (argument == "-d")
      into = &options.dictionary;
    else if (argument == "-s")
      into = &options.spoolFolder;
    else if (argument == "-P")
      into = &options.pidFile;
    else if (argument == "-u")
      into = &options.user;
    else if (argument == "-m")
      into = &options.metricsFile;
    else if (argument != "-r") {
      parsed.error = "unknown option " + argument;
      return parsed;
    }
    if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
      parsed.error = "option " + argument + " needs a value";
      return parsed;
    }
    const std::string& value = arguments[++i];
    if (into != nullptr) {
      *into = value;
      continue;
    }
    options.rejectAt = ParseProbability(value);
    if (!options.rejectAt) {
      parsed.error = "REJECT_SP must be a number from 0 to 100: " + value;
      return parsed;
    }
  }
  if (options.help) return parsed;
  if (options.socket.empty())
    parsed.error = "missing -p SOCKET";
  else if (options.dictionary.empty())
    parsed.error = "missing -d DICTIONARY";
  else if (options.spoolFolder.empty())
    parsed.error = "empty -s SPOOLDIR";
  return parsed;
}

}  // namespace rurizuvod::milter
