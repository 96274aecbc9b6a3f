// Command-line options of rurizuvod-milter: what the daemon listens on, which
// dictionary it loads, where it spools, and when it rejects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "programkit/command_line.h"

namespace rurizuvod::milter {

struct MilterOptions {
  std::string socket;                                // -p, e.g. inet:8890@127.0.0.1 or unix:/run/x.sock
  std::string dictionary;                            // -d, a text or XML dictionary, or an XML address
  bool foreground = false;                           // -f
  std::optional<double> rejectAt;                    // -r: reject when SP >= this
  std::string spoolFolder = "/var/spool/rurizuvod";  // -s
  std::string pidFile;                               // -P
  std::string user;                                  // -u
  bool keepReports = false;                          // -v: the engine's report lines stay on standard output
  bool quiet = false;                                // -q: no syslog line per message that went well
  std::string metricsFile;                           // -m: the counts in the Prometheus text format
};

struct ParsedOptions {
  MilterOptions options;
  programkit::CommandLine line;  // help, version, and the error (empty when accepted)
};

// Reads argv[1..] (each option also by its long name, see MilterUsage); a
// missing -p or -d (without -h or --version), an unknown option, a missing
// value, a stray argument or a REJECT_SP outside 0..100 is an error.
ParsedOptions ParseMilterOptions(const std::vector<std::string>& arguments);

// Whether the socket is a TCP one (inet: or inet6:).
bool IsTcpSocket(const std::string& socket);

// The usage text printed by -h/--help and after an error.
const char* MilterUsage();

}  // namespace rurizuvod::milter
